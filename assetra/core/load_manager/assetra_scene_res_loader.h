// Turns a scene load into a batch load: asks the instance's configuration
// client which resources the scene holds, then hands that list, as it
// came, to the batch loader with the caller's mode. Owned by the instance
// (made by shared pointer). Takes no lock and posts nothing to the
// operation queues.
//
// An empty scene id, and every failure of the scene request, completes
// with one error under the empty key: the first before the call returns,
// the others on the thread that reports the scene. The batch never runs
// on the configuration client's thread: it runs on a detached thread of
// its own (counted among the configuration client's, see
// konfa::WaitForNetworkTasks), which delivers the batch completion. A
// scene result that arrives after the loader is gone calls nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "assetra/core/load_manager/assetra_load_mode.h"
#include "assetra/core/load_manager/assetra_res_batch_loader.h"

class AssetraAppInfo;
class AssetraConfigFetchManager;
class AssetraError;
class AssetraParam;

class AssetraSceneResLoader : public std::enable_shared_from_this<AssetraSceneResLoader> {
 public:
  // Keeps the fetch manager and the batch loader.
  AssetraSceneResLoader(std::shared_ptr<AssetraParam> param,
                        std::shared_ptr<AssetraAppInfo> appInfo,
                        std::shared_ptr<AssetraConfigFetchManager> configFetchManager,
                        std::shared_ptr<AssetraResBatchLoader> batchLoader);
  ~AssetraSceneResLoader();
  AssetraSceneResLoader(const AssetraSceneResLoader&) = delete;
  AssetraSceneResLoader& operator=(const AssetraSceneResLoader&) = delete;

  // An empty id completes (false, {"": 1009 "Invalid sceneId id"}, {})
  // before this returns, without progress. REQUIRES: owned by a shared
  // pointer.
  void batchLoadWithSceneId(std::string sceneId, AssetraLoadMode mode,
                            AssetraBatchLoadProgressCallback progressCallback,
                            AssetraBatchLoadCompletionCallback completionCallback);

 private:
  struct SceneRequest;

  static void handleSceneResult(const std::shared_ptr<SceneRequest>& request,
                                std::vector<std::string> resIds,
                                std::shared_ptr<AssetraError> error);
  static void callBatchCompletionBlock(const AssetraBatchLoadCompletionCallback& completionCallback,
                                       AssetraResBatchLoader::ErrorMap errors,
                                       AssetraResBatchLoader::ModelMap models);

  const std::shared_ptr<AssetraConfigFetchManager> configFetchManager_;
  const std::shared_ptr<AssetraResBatchLoader> batchLoader_;
};
