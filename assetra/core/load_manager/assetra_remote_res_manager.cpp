#include "assetra/core/load_manager/assetra_remote_res_manager.h"

#include <stdexcept>
#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/config_fetch/assetra_config_fetch_manager.h"
#include "assetra/core/load_manager/assetra_batch_load_context.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/processor/assetra_processor_chain.h"
#include "assetra/core/processor/assetra_processor_chain_recipes.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "assetra/core/protocol/vant_download_protocol.h"
#include "assetra/core/util/assetra_util.h"

namespace constants = assetra_constants;

namespace {

constexpr int32_t kAsync = 1;
constexpr char kSharedKeyPrefix[] = "load_res_";

// Compares owners only: never makes a strong reference, so it can never
// be the one that releases a centre (whose observers take the mutex).
bool isSameCenter(const std::weak_ptr<AssetraMediatorCenter>& weak,
                  const std::shared_ptr<AssetraMediatorCenter>& center) {
  return !weak.owner_before(center) && !center.owner_before(weak);
}

// What a chain's end reports, for a task whose chain cannot end.
void endTaskWithReleasedCenter(const std::shared_ptr<AssetraResLoadTask>& task) {
  task->callProgressBlocksWithProgress(1.0f);
  task->callCompletedBlocksWithConfig(
      nullptr,
      AssetraError::errorWithCode(constants::kMissingSettingCode, constants::kReleasedCenterText));
}

}  // namespace

AssetraRemoteResManager::AssetraRemoteResManager(
    std::shared_ptr<AssetraParam> assetraParam, std::shared_ptr<AssetraAppInfo> appInfo,
    std::shared_ptr<AssetraLocalResManager> localResManager,
    std::shared_ptr<AssetraConfigFetchManager> configFetchManager)
    : assetraParam_(std::move(assetraParam)),
      appInfo_(std::move(appInfo)),
      localResManager_(std::move(localResManager)),
      configFetchManager_(std::move(configFetchManager)) {
  if (!assetraParam_ || !appInfo_ || !localResManager_ || !configFetchManager_) {
    throw std::invalid_argument("AssetraRemoteResManager needs all four collaborators");
  }
}

AssetraRemoteResManager::~AssetraRemoteResManager() = default;

std::shared_ptr<AssetraResLoadTask> AssetraRemoteResManager::loadResWithId(
    std::string resId, std::string taskId,
    std::shared_ptr<AssetraBatchLoadContext> batchLoadContext, AssetraLoadMode mode,
    AssetraLoadProgressCallback progressBlock, AssetraLoadTaskCompletedBlock completedBlock) {
  // Held for the call: the blocks it runs (a joiner's current progress,
  // ends at once) may release the registry's last other owner. Throws
  // std::bad_weak_ptr for a registry no shared pointer owns.
  const std::shared_ptr<AssetraRemoteResManager> self = shared_from_this();
  const std::string key = taskKeyWithResId(resId, taskId, mode);
  // Held for the whole call: the centre cannot be released (and tell the
  // observers) before the new task is registered.
  const std::shared_ptr<AssetraMediatorCenter> center = assetraParam_->mediatorCenter.load();
  if (center) observeCenter(center);
  Found found =
      findOrCreateTaskWithKey(key, resId, mode, center, progressBlock, std::move(completedBlock));
  for (const TaskEntry& entry : found.stale) endTaskWithReleasedCenter(entry.task);
  found.stale.clear();

  if (found.joined) {
    notifyCurrentProgressWithTask(found.task, progressBlock);
    if (batchLoadContext) batchLoadContext->removeWaitTaskWithResId(resId);
    return found.task;
  }
  if (!found.chain) {
    endTaskWithReleasedCenter(found.task);
    return found.task;
  }
  startChain(key, found.task, found.chain,
             makeProcessorParam(resId, taskId, batchLoadContext, mode, found.task));
  return found.task;
}

bool AssetraRemoteResManager::cancelDownloadWithId(std::string resId) {
  // A cancel may end its load inside cancel, and that load's blocks may
  // release the registry.
  const std::shared_ptr<AssetraRemoteResManager> self = weak_from_this().lock();
  const std::vector<std::shared_ptr<AssetraResLoadTask>> tasks = tasksWithResId(resId);
  if (tasks.empty()) return false;
  bool cancelled = true;
  for (const std::shared_ptr<AssetraResLoadTask>& task : tasks) {
    // Our own reference: the download step clears downloadTask when the
    // cancel is reported, which may happen inside cancel.
    const std::shared_ptr<VANTDownloadTaskProtocol> download = task->downloadTask.load();
    if (download) cancelled = download->cancel();
    if (!cancelled) break;
  }
  return cancelled;
}

std::shared_ptr<AssetraConfigItem> AssetraRemoteResManager::fetchedResConfigWithId(
    std::string resId) {
  return configFetchManager_->fetchedConfigWithResId(std::move(resId));
}

std::string AssetraRemoteResManager::taskKeyWithResId(const std::string& resId,
                                                      const std::string& taskId,
                                                      AssetraLoadMode mode) {
  if (mode == AssetraLoadMode::Task) return mode.name() + "_" + resId + "_" + taskId;
  return kSharedKeyPrefix + resId;
}

std::shared_ptr<AssetraProcessorChain> AssetraRemoteResManager::processorChainWithMode(
    AssetraLoadMode mode) {
  if (mode == AssetraLoadMode::FetchConfig) return makeFetchConfigProcessorChain();
  return makeLoadProcessorChain();
}

AssetraRemoteResManager::Found AssetraRemoteResManager::findOrCreateTaskWithKey(
    const std::string& key, const std::string& resId, AssetraLoadMode mode,
    const std::shared_ptr<AssetraMediatorCenter>& center,
    AssetraLoadProgressCallback progressBlock, AssetraLoadTaskCompletedBlock completedBlock) {
  Found found;
  std::lock_guard<std::mutex> lock(mutex_);
  // Steps posted through another centre than the record's may never run.
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (isSameCenter(it->second.center, center)) {
      ++it;
      continue;
    }
    found.stale.push_back(std::move(it->second));
    it = tasks_.erase(it);
  }
  const auto existing = tasks_.find(key);
  if (existing != tasks_.end()) {
    found.task = existing->second.task;
    found.joined = true;
  } else {
    found.task = std::make_shared<AssetraResLoadTask>(resId);
    // Without a centre nothing could run the chain: the caller ends the task.
    if (center) {
      found.chain = processorChainWithMode(mode);
      tasks_.emplace(key, TaskEntry{found.task, found.chain, center});
    }
  }
  // Under the lock: a finishing task leaves the map before it copies its
  // blocks, so blocks added to a task still in the map are served.
  found.task->addBlocks(std::move(progressBlock), std::move(completedBlock));
  return found;
}

std::vector<std::shared_ptr<AssetraResLoadTask>> AssetraRemoteResManager::tasksWithResId(
    const std::string& resId) {
  std::vector<std::shared_ptr<AssetraResLoadTask>> tasks;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [key, entry] : tasks_) {
    if (entry.task->resId == resId) tasks.push_back(entry.task);
  }
  return tasks;
}

void AssetraRemoteResManager::notifyCurrentProgressWithTask(
    const std::shared_ptr<AssetraResLoadTask>& task,
    const AssetraLoadProgressCallback& progressBlock) {
  if (!progressBlock) return;
  const float progress = task->progress.load();
  AssetraUtil::assetraRunBlockOnMainThread([&progressBlock, progress] { progressBlock(progress); });
}

std::shared_ptr<AssetraProcessorParam> AssetraRemoteResManager::makeProcessorParam(
    const std::string& resId, const std::string& taskId,
    const std::shared_ptr<AssetraBatchLoadContext>& batchLoadContext, AssetraLoadMode mode,
    const std::shared_ptr<AssetraResLoadTask>& task) {
  auto param = std::make_shared<AssetraProcessorParam>();
  param->assetraParam = assetraParam_;
  param->appInfo = appInfo_;
  param->localResManager = localResManager_;
  param->configFetchManager = configFetchManager_;
  param->loadMode = mode;
  param->resId = resId;
  param->taskId = taskId;
  param->loadTask = task;
  param->batchLoadContext = batchLoadContext;
  return param;
}

void AssetraRemoteResManager::startChain(const std::string& key,
                                         const std::shared_ptr<AssetraResLoadTask>& task,
                                         const std::shared_ptr<AssetraProcessorChain>& chain,
                                         std::shared_ptr<AssetraProcessorParam> param) {
  const std::weak_ptr<AssetraRemoteResManager> weakSelf = weak_from_this();
  chain->startWithParam(
      std::move(param), kAsync,
      [task](float progress) { task->callProgressBlocksWithProgress(progress); },
      [weakSelf, key, task](bool, std::shared_ptr<AssetraError> error,
                            std::shared_ptr<AssetraProcessorParam> endParam) {
        // Held while the blocks run: a host may release the instance in one.
        const std::shared_ptr<AssetraRemoteResManager> self = weakSelf.lock();
        if (!self) return;
        self->finishTaskWithKey(key, task, endParam ? endParam->configItem : nullptr,
                                std::move(error));
      });
}

void AssetraRemoteResManager::finishTaskWithKey(const std::string& key,
                                                const std::shared_ptr<AssetraResLoadTask>& task,
                                                std::shared_ptr<AssetraConfigItem> config,
                                                std::shared_ptr<AssetraError> error) {
  TaskEntry entry;  // the chain goes after the blocks, outside the lock
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = tasks_.find(key);
    if (found == tasks_.end() || found->second.task != task) return;
    entry = std::move(found->second);
    tasks_.erase(found);
  }
  task->callCompletedBlocksWithConfig(std::move(config), std::move(error));
}

void AssetraRemoteResManager::observeCenter(const std::shared_ptr<AssetraMediatorCenter>& center) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (isSameCenter(observedCenter_, center)) return;
    observedCenter_ = center;
  }
  center->addReleaseObserver([weakSelf = weak_from_this()] {
    if (const std::shared_ptr<AssetraRemoteResManager> self = weakSelf.lock()) {
      self->endTasksOfReleasedCenter();
    }
  });
}

void AssetraRemoteResManager::endTasksOfReleasedCenter() {
  std::vector<TaskEntry> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      if (!it->second.center.expired()) {
        ++it;
        continue;
      }
      ended.push_back(std::move(it->second));
      it = tasks_.erase(it);
    }
  }
  for (const TaskEntry& entry : ended) endTaskWithReleasedCenter(entry.task);
}
