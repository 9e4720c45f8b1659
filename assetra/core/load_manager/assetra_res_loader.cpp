#include "assetra/core/load_manager/assetra_res_loader.h"

#include <atomic>
#include <exception>
#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/assetra_log.h"
#include "assetra/core/load_manager/assetra_batch_load_context.h"
#include "assetra/core/load_manager/assetra_remote_res_manager.h"
#include "assetra/core/local/assetra_local_res_manager.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/mediator/thread/assetra_thread_mediator.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/util/assetra_util.h"

namespace constants = assetra_constants;

namespace {

std::shared_ptr<AssetraError> invalidResIdError() {
  return AssetraError::errorWithCode(constants::kInvalidIdCode, constants::kInvalidResIdText);
}

// What an exception escaping the loader's own work tells the caller.
std::shared_ptr<AssetraError> failureError(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return AssetraError::errorWithCode(constants::kMissingSettingCode, e.what());
  } catch (...) {
    return AssetraError::errorWithCode(constants::kMissingSettingCode, "unknown exception");
  }
}

std::string describe(const std::exception_ptr& thrown) {
  return failureError(thrown)->localizedDescription();
}

}  // namespace

// What one load carries from the caller to its queued job. `completed`
// is shared with the completion wrapper: whichever road gets there first
// answers the caller, once.
struct AssetraResLoader::LoadRequest {
  std::weak_ptr<AssetraResLoader> loader;
  std::string resId;
  std::string taskId;
  std::shared_ptr<AssetraBatchLoadContext> batchLoadContext;
  AssetraLoadMode mode;
  AssetraLoadProgressCallback progressCallback;
  AssetraLoadCompletionCallback completionCallback;
  std::shared_ptr<std::atomic<bool>> completed = std::make_shared<std::atomic<bool>>(false);
};

AssetraResLoader::AssetraResLoader(std::shared_ptr<AssetraParam> param,
                                   std::shared_ptr<AssetraAppInfo> appInfo,
                                   std::shared_ptr<AssetraLocalResManager> localResManager,
                                   std::shared_ptr<AssetraConfigFetchManager> configFetchManager)
    : param_(std::move(param)),
      localResManager_(std::move(localResManager)),
      remoteResManager_(std::make_shared<AssetraRemoteResManager>(
          param_, std::move(appInfo), localResManager_, std::move(configFetchManager))) {}

AssetraResLoader::~AssetraResLoader() = default;

void AssetraResLoader::loadResWithId(std::string resId, std::string taskId,
                                     std::shared_ptr<AssetraBatchLoadContext> batchLoadContext,
                                     AssetraLoadMode mode,
                                     AssetraLoadProgressCallback progressCallback,
                                     AssetraLoadCompletionCallback completionCallback) {
  if (resId.empty()) {
    callCompletionBlock(completionCallback, false, invalidResIdError(), nullptr);
    return;
  }
  const std::shared_ptr<AssetraResLoader> self = shared_from_this();
  // Our own copy: the centre may be released while we post.
  const std::shared_ptr<AssetraMediatorCenter> center = param_->mediatorCenter.load();
  const std::shared_ptr<AssetraThreadMediator> threadMediator =
      center ? center->threadMediator() : nullptr;
  if (!threadMediator) {
    // Nothing would ever run the job: answer now rather than never.
    const auto error =
        AssetraError::errorWithCode(constants::kMissingSettingCode, constants::kReleasedCenterText);
    ASSETRA_LOG(4, "AssetraResLoader::loadResWithId", resId + " " + constants::kReleasedCenterText);
    callCompletionBlock(completionCallback, false, error, nullptr);
    return;
  }
  auto request = std::make_shared<LoadRequest>();
  request->loader = self;
  request->resId = std::move(resId);
  request->taskId = std::move(taskId);
  request->batchLoadContext = std::move(batchLoadContext);
  request->mode = mode;
  request->progressCallback = std::move(progressCallback);
  request->completionCallback = std::move(completionCallback);
  threadMediator->dispatchSimpleTask([request] {
    const std::shared_ptr<AssetraResLoader> loader = request->loader.lock();
    if (loader) loader->runLoadWithId(*request);
  });
}

void AssetraResLoader::runLoadWithId(const LoadRequest& request) {
  // Answers the caller once, whichever road gets there first.
  const auto complete = [this, &request](bool success, std::shared_ptr<AssetraError> error,
                                         std::shared_ptr<AssetraModel> model) {
    if (request.completed->exchange(true)) return;
    callCompletionBlock(request.completionCallback, success, std::move(error), std::move(model));
  };
  try {
    AssetraLoadProgressCallback progressBlock;
    AssetraLoadTaskCompletedBlock completedBlock;
    const bool localFirst =
        request.mode == AssetraLoadMode::Lock || request.mode == AssetraLoadMode::Task;
    std::shared_ptr<AssetraConfigItem> local;
    if (localFirst) {
      local = localResManager_->localResWithId(request.resId, request.taskId, request.mode, true);
    }
    if (local) {
      callProgressBlock(request.progressCallback, 1.0f);
      complete(true, nullptr, local);
      if (request.mode == AssetraLoadMode::Task) {
        if (request.batchLoadContext) {
          request.batchLoadContext->removeWaitTaskWithResId(request.resId);
        }
        return;
      }
      // Lock mode refreshes in the background, with no callbacks.
    } else {
      const std::weak_ptr<AssetraResLoader> weakSelf = request.loader;
      progressBlock = [weakSelf, progressCallback = request.progressCallback](float progress) {
        if (const std::shared_ptr<AssetraResLoader> loader = weakSelf.lock()) {
          loader->callProgressBlock(progressCallback, progress);
        }
      };
      completedBlock = [weakSelf, completionCallback = request.completionCallback,
                        completed = request.completed, resId = request.resId,
                        taskId = request.taskId,
                        mode = request.mode](std::shared_ptr<AssetraConfigItem>,
                                             std::shared_ptr<AssetraError> error) {
        const std::shared_ptr<AssetraResLoader> loader = weakSelf.lock();
        if (!loader || completed->exchange(true)) return;
        // The copy the task left behind, looked up as the caller would.
        std::shared_ptr<AssetraConfigItem> model;
        try {
          model = loader->localResManager_->localResWithId(resId, taskId, mode, true);
        } catch (...) {
          const std::exception_ptr thrown = std::current_exception();
          ASSETRA_LOG(4, "AssetraResLoader::loadResWithId",
                      resId + " local lookup after the load failed: " + describe(thrown));
          loader->callCompletionBlock(completionCallback, false, failureError(thrown), nullptr);
          return;
        }
        const bool success = error == nullptr;
        loader->callCompletionBlock(completionCallback, success, std::move(error),
                                    std::move(model));
      };
    }
    remoteResManager_->loadResWithId(request.resId, request.taskId, request.batchLoadContext,
                                     request.mode, std::move(progressBlock),
                                     std::move(completedBlock));
  } catch (...) {
    // The queue would only log it, and the caller would wait for ever.
    const std::exception_ptr thrown = std::current_exception();
    ASSETRA_LOG(4, "AssetraResLoader::runLoadWithId",
                request.resId + " load failed: " + describe(thrown));
    complete(false, failureError(thrown), nullptr);
  }
}

void AssetraResLoader::fetchResConfigWithId(std::string resId,
                                            AssetraLoadCompletionCallback completionCallback) {
  if (resId.empty()) {
    callCompletionBlock(completionCallback, false, invalidResIdError(), nullptr);
    return;
  }
  const std::weak_ptr<AssetraResLoader> weakSelf = weak_from_this();
  remoteResManager_->loadResWithId(
      std::move(resId), std::string(), nullptr, AssetraLoadMode::FetchConfig, nullptr,
      [weakSelf, completionCallback = std::move(completionCallback)](
          std::shared_ptr<AssetraConfigItem> config, std::shared_ptr<AssetraError> error) {
        const std::shared_ptr<AssetraResLoader> loader = weakSelf.lock();
        if (!loader) return;
        const bool success = error == nullptr;
        loader->callCompletionBlock(completionCallback, success, std::move(error),
                                    std::move(config));
      });
}

std::shared_ptr<AssetraConfigItem> AssetraResLoader::fetchedResConfigWithId(std::string resId) {
  return remoteResManager_->fetchedResConfigWithId(std::move(resId));
}

bool AssetraResLoader::cancelDownloadWithId(std::string resId) {
  return remoteResManager_->cancelDownloadWithId(std::move(resId));
}

void AssetraResLoader::callProgressBlock(const AssetraLoadProgressCallback& progressCallback,
                                         float progress) {
  if (!progressCallback) return;
  try {
    AssetraUtil::assetraRunBlockOnMainThread(
        [&progressCallback, progress] { progressCallback(progress); });
  } catch (...) {
    // A host's throw goes no further: the task's other callers still hear.
    ASSETRA_LOG(4, "AssetraResLoader::callProgressBlock",
                "progress callback threw: " + describe(std::current_exception()));
  }
}

void AssetraResLoader::callCompletionBlock(const AssetraLoadCompletionCallback& completionCallback,
                                           bool success, std::shared_ptr<AssetraError> error,
                                           std::shared_ptr<AssetraModel> model) {
  if (!completionCallback) return;
  try {
    AssetraUtil::assetraRunBlockOnMainThread(
        [&completionCallback, success, &error, &model] { completionCallback(success, error, model); });
  } catch (...) {
    ASSETRA_LOG(4, "AssetraResLoader::callCompletionBlock",
                "completion callback threw: " + describe(std::current_exception()));
  }
}
