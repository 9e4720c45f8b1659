// Loads or fetches several resources for one call through the instance's
// resource loader and reports on the batch as a whole: one map of errors
// and one of models, by resource id. Owned by the instance, used by the
// scene loader too. Keeps no state between calls.
//
// Every call blocks its caller until the whole batch is done, and delivers
// the completion on the caller's thread before it returns; progress runs
// on the threads that deliver each resource's progress. With the batch
// download ordering switch on, the loads run side by side and the progress
// reports of two resources may overlap on two threads; without it they run
// one after another. No wait is endless: each wakes at least once a second
// and ends once the mediator centre the batch began under is gone or
// replaced; every id not done by then fails with 10002. A call from an
// operation-queue worker marks that worker blocked, so its queue runs the
// batch's own work on an extra worker; an injected thread pool must keep
// threads free for a batch called on one of its own threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assetra/core/load_manager/assetra_load_callbacks.h"
#include "assetra/core/load_manager/assetra_load_mode.h"

class AssetraBatchLoadContext;
class AssetraError;
class AssetraModel;
class AssetraParam;
class AssetraResLoader;

class AssetraResBatchLoader {
 public:
  using ErrorMap = std::map<std::string, std::shared_ptr<AssetraError>>;
  using ModelMap = std::map<std::string, std::shared_ptr<AssetraModel>>;
  using ProgressMap = std::map<std::string, double>;

  AssetraResBatchLoader(std::shared_ptr<AssetraParam> param,
                        std::shared_ptr<AssetraResLoader> resLoader);
  virtual ~AssetraResBatchLoader();
  AssetraResBatchLoader(const AssetraResBatchLoader&) = delete;
  AssetraResBatchLoader& operator=(const AssetraResBatchLoader&) = delete;

  // Each distinct id once, in ascending order, with no task id. An empty
  // id is a resource like any other (its load fails with 1009). An empty
  // list completes (true, {}, {}) at once, with no progress.
  virtual void batchLoadWithIds(std::vector<std::string> resIds, AssetraLoadMode mode,
                                AssetraBatchLoadProgressCallback progressCallback,
                                AssetraBatchLoadCompletionCallback completionCallback);
  // Task mode, each resource with its own task id.
  void batchLoadSpecificWithResAndTaskIdMap(std::map<std::string, std::string> resAndTaskIds,
                                            AssetraBatchLoadProgressCallback progressCallback,
                                            AssetraBatchLoadCompletionCallback completionCallback);
  // One configuration fetch per id, in list order, duplicates and empty
  // ids included; the later result of an id replaces the earlier one in
  // its map. A success puts the record (even an empty one) into models.
  void batchFetchResConfigWithIds(std::vector<std::string> resIds,
                                  AssetraBatchLoadCompletionCallback completionCallback);

  // Always through the main-thread road, which runs it at once here.
  static void callBatchCompletionBlock(const AssetraBatchLoadCompletionCallback& completionCallback,
                                       ErrorMap errors, ModelMap models);

 protected:
  // 0 for a total below 1; else the mean of the reported fractions
  // (missing ones count 0), floored to hundredths.
  static double totalProgressWithMap(const ProgressMap& progressMap, uint32_t total);

 private:
  struct BatchState;

  void batchLoadWithResAndTaskIdMap(std::map<std::string, std::string> resAndTaskIds,
                                    AssetraLoadMode mode,
                                    AssetraBatchLoadProgressCallback progressCallback,
                                    AssetraBatchLoadCompletionCallback completionCallback);
  // A gate over the ids when the parameters ask for ordered downloads.
  std::shared_ptr<AssetraBatchLoadContext> batchLoadContextWithIds(
      const std::vector<std::string>& resIds) const;
  static void runBatchWorker(const std::shared_ptr<BatchState>& state,
                             const std::shared_ptr<AssetraResLoader>& resLoader);
  static void callBatchProgressBlock(const BatchState& state, ProgressMap progressMap,
                                     uint32_t completed);

  const std::shared_ptr<AssetraParam> param_;
  const std::shared_ptr<AssetraResLoader> resLoader_;
};
