#include "assetra/core/processor/assetra_res_download_processor.h"

#include <exception>
#include <string>
#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/assetra_log.h"
#include "assetra/core/download/assetra_file_downloader.h"
#include "assetra/core/load_manager/assetra_batch_load_context.h"
#include "assetra/core/load_manager/assetra_res_load_task.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "assetra/core/processor/assetra_processor_util.h"
#include "assetra/core/util/assetra_multi_process_file_operate_synchronizer.h"
#include "assetra/core/util/assetra_util.h"
#include "platform/file.h"
#include "platform/path_rename.h"

namespace {

constexpr int kTransferSuccessCode = 200;
constexpr int32_t kHttpErrorCode = 2001;
constexpr int32_t kTransferErrorCode = 2002;
constexpr char kHttpErrorText[] = "全量文件下载HTTP错误, 错误码:";
constexpr char kTransferErrorText[] = "全量文件下载其他传输错误, ";

constexpr int32_t kStageStarted = 5;
constexpr int32_t kStageProgress = 6;
constexpr int32_t kStageFailed = 7;

constexpr char kTransferSuffix[] = "part";

std::shared_ptr<AssetraError> transferError(const std::string& reason) {
  return AssetraProcessorUtil::localResError(kTransferErrorCode, kTransferErrorText + reason);
}

// The step's error for a failed transfer result, logged as it is made.
std::shared_ptr<AssetraError> failedTransferError(int code,
                                                  const std::shared_ptr<AssetraError>& error) {
  if (code == kTransferSuccessCode) return transferError(error->localizedDescription());
  // A status without an error object still fails the step, with nothing
  // after the comma.
  const std::string status = kHttpErrorText + std::to_string(code);
  ASSETRA_LOG(4, "AssetraResDownloadProcessor::transferCompleted", status);
  return AssetraProcessorUtil::localResError(
      kHttpErrorCode, status + ", " + (error ? error->localizedDescription() : std::string()));
}

}  // namespace

// What both callbacks of one transfer share.
struct AssetraResDownloadProcessor::DownloadContext {
  std::weak_ptr<AssetraResDownloadProcessor> processor;
  std::shared_ptr<AssetraProcessorParam> param;
  AssetraProcessorCompletionBlock completionBlock;
  std::shared_ptr<MultiProcessFileOperateSynchronizer> lock;
  std::string targetPath;
  // The transfer's own file, renamed onto the target on success.
  std::string transferPath;
};

AssetraResDownloadProcessor::AssetraResDownloadProcessor() = default;

AssetraResDownloadProcessor::~AssetraResDownloadProcessor() = default;

AssetraProcessorQueueType AssetraResDownloadProcessor::queueType() {
  return AssetraProcessorQueueType::Utility;
}

void AssetraResDownloadProcessor::processWithParam(
    std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
    AssetraProcessorProgressBlock progressBlock, AssetraProcessorCompletionBlock completionBlock) {
  AssetraBaseProcessor::processWithParam(param, isAsync, std::move(progressBlock), completionBlock);
  const std::string path =
      param->sourceLocalPath.empty() ? param->downloadFilePath() : param->sourceLocalPath;
  if (path.empty()) {
    fail(param, completionBlock, transferError("no download path"));
    return;
  }
  {
    const std::shared_ptr<MultiProcessFileOperateSynchronizer> lock =
        AssetraProcessorUtil::lockPath(param, path);
    if (AssetraUtil::checkMD5ForFile(path, AssetraProcessorUtil::expectedMd5(*param->configItem))) {
      param->sourceLocalPath = path;
      // Released first: the check that follows takes the same lock file.
      lock->unlockFileOperate();
      AssetraProcessorUtil::complete(completionBlock, true, nullptr, std::move(param));
      return;
    }
  }
  reportStageWithError(kStageStarted, nullptr);
  if (!param->batchLoadContext) {
    downloadWithParam(std::move(param), std::move(completionBlock));
    return;
  }
  const std::weak_ptr<AssetraResDownloadProcessor> weakSelf = weak_from_this();
  // Runs on the gate's thread, perhaps inside the gate's own loop: it must
  // end the step whatever happens, and throw nothing into the gate.
  auto start = [weakSelf, completionBlock] {
    const std::shared_ptr<AssetraResDownloadProcessor> self = weakSelf.lock();
    if (!self) return;
    try {
      self->downloadWithParam(self->param, completionBlock);
    } catch (const std::exception& e) {
      self->fail(self->param, completionBlock, transferError(e.what()));
    } catch (...) {
      self->fail(self->param, completionBlock, transferError("unknown exception"));
    }
  };
  const std::shared_ptr<AssetraBatchLoadContext> gate = param->batchLoadContext;
  gate->waitDownloadWithResId(param->resId, param->downloadOrder(), std::move(start));
}

void AssetraResDownloadProcessor::downloadWithParam(
    std::shared_ptr<AssetraProcessorParam> param, AssetraProcessorCompletionBlock completionBlock) {
  const std::string target = param->downloadFilePath();
  if (target.empty()) {
    fail(param, completionBlock, transferError("no download path"));
    return;
  }
  auto context = std::make_shared<DownloadContext>();
  context->processor = weak_from_this();
  context->param = param;
  context->completionBlock = std::move(completionBlock);
  context->targetPath = target;
  context->transferPath = AssetraProcessorUtil::temporaryPath(target, kTransferSuffix);
  // Held while the transfer waits and runs; its completion lets go.
  context->lock = AssetraProcessorUtil::lockPath(param, target);
  // The examination's lock was let go before this one was taken: another
  // process may have put the package in place meanwhile, or while this
  // one waited for the lock.
  if (param->assetraParam && param->assetraParam->isMultiProcess &&
      AssetraUtil::checkMD5ForFile(target, AssetraProcessorUtil::expectedMd5(*param->configItem))) {
    context->lock->unlockFileOperate();
    param->sourceLocalPath = target;
    AssetraProcessorUtil::complete(context->completionBlock, true, nullptr, std::move(param));
    return;
  }

  const std::shared_ptr<AssetraFileDownloader> downloader = AssetraFileDownloader::sharedInstance();
  if (!downloader) {
    transferCompleted(*context, assetra_constants::kMissingSettingCode,
                      AssetraError::errorWithCode(assetra_constants::kMissingSettingCode,
                                                  "AssetraFileDownloader released"));
    return;
  }
  const std::shared_ptr<AssetraFileDownloadToken> handle = downloader->downloadWithUrl(
      param->configItem->downloadUrl, context->transferPath,
      static_cast<VANTDownloadPriority>(param->downloadOrder()),
      [context](int done, int total) { transferProgress(*context, done, total); },
      [context](int code, std::shared_ptr<AssetraError> error) {
        transferCompleted(*context, code, std::move(error));
      });
  const std::shared_ptr<AssetraResLoadTask> task = param->loadTask;
  if (!task || !handle) return;
  const std::shared_ptr<VANTDownloadTaskProtocol> stored = handle;
  task->downloadTask.store(stored);
  // A transfer that has ended (perhaps inside downloadWithUrl) leaves no
  // handle behind: it holds this param through its callbacks.
  if (handle->isFinished()) task->downloadTask.clearIf(stored);
}

void AssetraResDownloadProcessor::transferProgress(const DownloadContext& context, int done,
                                                   int total) {
  if (const auto self = context.processor.lock()) {
    self->reportStageProgress(kStageProgress, done, total);
  }
}

void AssetraResDownloadProcessor::transferCompleted(const DownloadContext& context, int code,
                                                    std::shared_ptr<AssetraError> error) {
  const std::shared_ptr<AssetraProcessorParam>& param = context.param;
  if (param->loadTask) param->loadTask->downloadTask.store(nullptr);
  std::shared_ptr<AssetraError> stepError;
  if (code == kTransferSuccessCode && !error) {
    const platform::RenameResult renamed =
        platform::RenamePath(platform::utf8ToWidePath(context.transferPath),
                             platform::utf8ToWidePath(context.targetPath));
    if (renamed != platform::RenameResult::kRenamed) {
      stepError = transferError("cannot move the download onto " + context.targetPath + ": " +
                                platform::ErrorText(platform::LastError()));
    }
  } else {
    stepError = failedTransferError(code, error);
  }
  if (stepError) platform::RemoveFile(platform::utf8ToWidePath(context.transferPath));
  context.lock->unlockFileOperate();
  if (!stepError) {
    param->sourceLocalPath = context.targetPath;
    AssetraProcessorUtil::complete(context.completionBlock, true, nullptr, param);
    return;
  }
  const std::shared_ptr<AssetraResDownloadProcessor> self = context.processor.lock();
  if (!self) return;
  self->fail(param, context.completionBlock, std::move(stepError));
}

void AssetraResDownloadProcessor::fail(const std::shared_ptr<AssetraProcessorParam>& param,
                                       const AssetraProcessorCompletionBlock& completionBlock,
                                       std::shared_ptr<AssetraError> error) {
  reportStageWithError(kStageFailed, error);
  AssetraProcessorUtil::complete(completionBlock, false, std::move(error), param);
}
