// The load tasks of one resource-client instance, one per key: a load
// whose key runs already joins that task (its blocks get the task's
// progress and result); any other starts a new task with its own chain.
// Owned by the single-resource loader (by shared pointer; the chains'
// blocks hold it weakly, so a registry that is gone ends nothing).
//
// Safe from any thread. One mutex guards the map of keys to {task,
// chain}; it is never held while blocks run, while a chain starts or
// while a download is cancelled, so blocks may load, cancel or release
// the registry. A finishing task leaves the map before its blocks run:
// a caller either joined in time and is served, or starts a new task.
// Every task the registry runs ends, also when the mediator centre it
// ran on is released (then with 10002).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "assetra/core/load_manager/assetra_load_mode.h"
#include "assetra/core/load_manager/assetra_res_load_task.h"

class AssetraAppInfo;
class AssetraBatchLoadContext;
class AssetraConfigFetchManager;
class AssetraLocalResManager;
class AssetraMediatorCenter;
class AssetraParam;
class AssetraProcessorChain;
class AssetraProcessorParam;

class AssetraRemoteResManager : public std::enable_shared_from_this<AssetraRemoteResManager> {
 public:
  // Throws std::invalid_argument when any collaborator is missing.
  AssetraRemoteResManager(std::shared_ptr<AssetraParam> assetraParam,
                          std::shared_ptr<AssetraAppInfo> appInfo,
                          std::shared_ptr<AssetraLocalResManager> localResManager,
                          std::shared_ptr<AssetraConfigFetchManager> configFetchManager);
  // Running chains go with it; their tasks' blocks are never called.
  ~AssetraRemoteResManager();
  AssetraRemoteResManager(const AssetraRemoteResManager&) = delete;
  AssetraRemoteResManager& operator=(const AssetraRemoteResManager&) = delete;

  // The task that serves the load; either block may be empty. A joiner's
  // progress block gets the task's current value before this returns, and
  // a joining batch load stops waiting to start this resource itself. A
  // new task's first step is posted before this returns. While the
  // parameter record has no mediator centre, the load (and the task it
  // would join) ends at once, on this thread, with 10002.
  // REQUIRES: owned by a shared pointer (else std::bad_weak_ptr).
  std::shared_ptr<AssetraResLoadTask> loadResWithId(
      std::string resId, std::string taskId,
      std::shared_ptr<AssetraBatchLoadContext> batchLoadContext, AssetraLoadMode mode,
      AssetraLoadProgressCallback progressBlock, AssetraLoadTaskCompletedBlock completedBlock);
  // Cancels the running downloads of the id's tasks, in key order, until
  // one refuses. False when no task serves the id or a cancel refused;
  // tasks without a running download count as cancelled.
  bool cancelDownloadWithId(std::string resId);
  // The record the configuration client holds for the id, or empty; no
  // request, and the registry is not touched.
  std::shared_ptr<AssetraConfigItem> fetchedResConfigWithId(std::string resId);

  // "Task_<resId>_<taskId>" in Task mode; "load_res_<resId>" in every other.
  static std::string taskKeyWithResId(const std::string& resId, const std::string& taskId,
                                      AssetraLoadMode mode);
  // The configuration-only chain for FetchConfig, the load chain otherwise.
  static std::shared_ptr<AssetraProcessorChain> processorChainWithMode(AssetraLoadMode mode);

 private:
  struct TaskEntry {
    std::shared_ptr<AssetraResLoadTask> task;
    // Its only owner while it runs.
    std::shared_ptr<AssetraProcessorChain> chain;
    // The centre the chain's steps are posted through.
    std::weak_ptr<AssetraMediatorCenter> center;
  };
  // What findOrCreateTaskWithKey found or made.
  struct Found {
    std::shared_ptr<AssetraResLoadTask> task;
    std::shared_ptr<AssetraProcessorChain> chain;  // set for a new, registered task
    bool joined = false;
    std::vector<TaskEntry> stale;  // taken out: their centre is gone
  };

  // Under the mutex: the key's task with the blocks added, or a new task
  // with the blocks, entered with its chain when there is a centre. An
  // entry whose centre is no longer the record's is taken out.
  Found findOrCreateTaskWithKey(const std::string& key, const std::string& resId,
                                AssetraLoadMode mode,
                                const std::shared_ptr<AssetraMediatorCenter>& center,
                                AssetraLoadProgressCallback progressBlock,
                                AssetraLoadTaskCompletedBlock completedBlock);
  // Every registered task of the id, in key order.
  std::vector<std::shared_ptr<AssetraResLoadTask>> tasksWithResId(const std::string& resId);
  // The task's current value to a joiner's block.
  void notifyCurrentProgressWithTask(const std::shared_ptr<AssetraResLoadTask>& task,
                                     const AssetraLoadProgressCallback& progressBlock);
  std::shared_ptr<AssetraProcessorParam> makeProcessorParam(
      const std::string& resId, const std::string& taskId,
      const std::shared_ptr<AssetraBatchLoadContext>& batchLoadContext, AssetraLoadMode mode,
      const std::shared_ptr<AssetraResLoadTask>& task);
  void startChain(const std::string& key, const std::shared_ptr<AssetraResLoadTask>& task,
                  const std::shared_ptr<AssetraProcessorChain>& chain,
                  std::shared_ptr<AssetraProcessorParam> param);
  // The chain's end: the entry leaves (if it is still this task's), then
  // the task's blocks run. A task already ended elsewhere is left alone.
  void finishTaskWithKey(const std::string& key, const std::shared_ptr<AssetraResLoadTask>& task,
                         std::shared_ptr<AssetraConfigItem> config,
                         std::shared_ptr<AssetraError> error);
  // Makes sure the centre tells this registry when it is released.
  void observeCenter(const std::shared_ptr<AssetraMediatorCenter>& center);
  // Ends every task whose centre is gone.
  void endTasksOfReleasedCenter();

  const std::shared_ptr<AssetraParam> assetraParam_;
  const std::shared_ptr<AssetraAppInfo> appInfo_;
  const std::shared_ptr<AssetraLocalResManager> localResManager_;
  const std::shared_ptr<AssetraConfigFetchManager> configFetchManager_;
  std::mutex mutex_;
  std::map<std::string, TaskEntry> tasks_;
  std::weak_ptr<AssetraMediatorCenter> observedCenter_;
};
