/*
 * Runs a scene load in two steps: a fetch of the scene's resource ids, then a batch load of those
 * ids. batchLoadWithSceneId packs the mode and both callbacks into one shared request, which the
 * fetch callback and later the batch thread hold in turn. The request refers to the loader weakly,
 * so work in flight does not prolong its life. Failures before the batch go to the caller through
 * callBatchCompletionBlock; after that the batch loader owns the reporting.
 */
#include "assetra/core/load_manager/assetra_scene_res_loader.h"

#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/config_fetch/assetra_config_fetch_manager.h"
#include "assetra/core/model/assetra_error.h"
#include "konfa/core/internal/util/counted_thread.h"

namespace constants = assetra_constants;

// What a scene load carries while its resource list is fetched.
struct AssetraSceneResLoader::SceneRequest {
  // Weak, so a fetch still waiting for its answer does not keep the loader alive; whoever uses it
  // must lock it and accept null.
  std::weak_ptr<AssetraSceneResLoader> loader;
  AssetraBatchLoadCompletionCallback completionCallback;
  AssetraLoadMode mode;
  AssetraBatchLoadProgressCallback progressCallback;
};

// The parameter record and app info are accepted but not kept, hence unnamed.
AssetraSceneResLoader::AssetraSceneResLoader(
    std::shared_ptr<AssetraParam>, std::shared_ptr<AssetraAppInfo>,
    std::shared_ptr<AssetraConfigFetchManager> configFetchManager,
    std::shared_ptr<AssetraResBatchLoader> batchLoader)
    : configFetchManager_(std::move(configFetchManager)), batchLoader_(std::move(batchLoader)) {}

AssetraSceneResLoader::~AssetraSceneResLoader() = default;

void AssetraSceneResLoader::batchLoadWithSceneId(
    std::string sceneId, AssetraLoadMode mode, AssetraBatchLoadProgressCallback progressCallback,
    AssetraBatchLoadCompletionCallback completionCallback) {
  if (sceneId.empty()) {
    callBatchCompletionBlock(completionCallback,
                             {{"", AssetraError::errorWithCode(constants::kInvalidIdCode,
                                                       constants::kInvalidSceneIdText)}}, {});
    return;
  }
  // Throws std::bad_weak_ptr when no shared pointer owns the loader. The request stores a weak
  // copy, and this strong one ends with the call.
  const std::shared_ptr<AssetraSceneResLoader> self = shared_from_this();
  auto request = std::make_shared<SceneRequest>(
      SceneRequest{self, std::move(completionCallback), mode, std::move(progressCallback)});
  configFetchManager_->fetchConfigsWithSceneId(
      std::move(sceneId),
      [request](std::vector<std::string> resIds, std::shared_ptr<AssetraError> error) {
        // The handler is static and gets just the request, so the callback stays valid after the
        // loader has been destroyed.
        handleSceneResult(request, std::move(resIds), std::move(error));
      });
}

void AssetraSceneResLoader::handleSceneResult(const std::shared_ptr<SceneRequest>& request,
                                              std::vector<std::string> resIds,
                                              std::shared_ptr<AssetraError> error) {
  // Tested before the error, so a failed fetch is also dropped silently once the loader is gone.
  if (request->loader.expired()) return;
  if (error) {
    callBatchCompletionBlock(request->completionCallback, {{"", std::move(error)}}, {});
    return;
  }
  // The batch blocks until its loads end, and those loads fetch through
  // the very client whose thread reports this result: it runs elsewhere.
  // Counted with the client's own detached threads, so a host that waits
  // for them before it exits waits for the batch's callbacks too.
  konfa::StartCountedThread([request, resIds = std::move(resIds)]() mutable {
    // Locked again because the loader may have gone since the check before the thread started. The
    // strong reference then keeps the loader, and with it batchLoader_, alive until the blocking
    // batch returns.
    const std::shared_ptr<AssetraSceneResLoader> self = request->loader.lock();
    if (!self) return;
    self->batchLoader_->batchLoadWithIds(std::move(resIds), request->mode,
                                         request->progressCallback, request->completionCallback);
  });
}

void AssetraSceneResLoader::callBatchCompletionBlock(
    const AssetraBatchLoadCompletionCallback& completionCallback,
    AssetraResBatchLoader::ErrorMap errors, AssetraResBatchLoader::ModelMap models) {
  // Uses the batch loader's own static helper, so an early failure reaches the caller by the same
  // route as a batch result.
  AssetraResBatchLoader::callBatchCompletionBlock(completionCallback, std::move(errors),
                                                  std::move(models));
}
