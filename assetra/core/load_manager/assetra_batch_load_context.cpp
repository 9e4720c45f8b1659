#include "assetra/core/load_manager/assetra_batch_load_context.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "assetra/core/assetra_log.h"

AssetraWaitDownloadTask::AssetraWaitDownloadTask(std::string resId) : resId(std::move(resId)) {}

AssetraBatchLoadContext::AssetraBatchLoadContext() = default;

AssetraBatchLoadContext::~AssetraBatchLoadContext() = default;

void AssetraBatchLoadContext::addWaitTasksWithResIds(std::vector<std::string> resIds) {
  if (resIds.empty()) return;
  const std::set<std::string> distinct(resIds.begin(), resIds.end());
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const std::string& resId : distinct) {
    if (resId.empty() || waitTasks_.count(resId) != 0) continue;
    waitTasks_.emplace(resId, std::make_shared<AssetraWaitDownloadTask>(resId));
  }
}

void AssetraBatchLoadContext::removeWaitTaskWithResId(std::string resId) {
  if (resId.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (waitTasks_.erase(resId) == 0) return;
  startDownloadsIfReady();
}

void AssetraBatchLoadContext::waitDownloadWithResId(std::string resId, int32_t downloadOrder,
                                                    std::function<void()> startBlock) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto found = waitTasks_.find(resId);
    if (found == waitTasks_.end()) {
      // Not (or no longer) part of the gate: download as if there were none.
      if (startBlock) startBlock();
      return;
    }
    found->second->downloadOrder = downloadOrder;
    found->second->startBlock = std::move(startBlock);
  }
  startDownloadsIfReady();
}

void AssetraBatchLoadContext::startDownloadsIfReady() {
  std::vector<std::shared_ptr<AssetraWaitDownloadTask>> ready;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (waitTasks_.empty()) return;
    for (const auto& entry : waitTasks_) {
      if (!entry.second->startBlock) return;
    }
    for (auto& entry : waitTasks_) ready.push_back(std::move(entry.second));
    waitTasks_.clear();
  }
  std::stable_sort(ready.begin(), ready.end(),
                   [](const std::shared_ptr<AssetraWaitDownloadTask>& a,
                      const std::shared_ptr<AssetraWaitDownloadTask>& b) {
                     return a->downloadOrder < b->downloadOrder;
                   });
  for (const std::shared_ptr<AssetraWaitDownloadTask>& task : ready) {
    // Every load of the batch waits on its own download: one failed start
    // must not keep the others from starting.
    try {
      task->startBlock();
    } catch (const std::exception& e) {
      ASSETRA_LOG(4, "AssetraBatchLoadContext::startDownloadsIfReady",
                  "start download of " + task->resId + " failed: " + e.what());
    } catch (...) {
      ASSETRA_LOG(4, "AssetraBatchLoadContext::startDownloadsIfReady",
                  "start download of " + task->resId + " failed: unknown exception");
    }
  }
}
