#include "assetra/core/load_manager/assetra_res_batch_loader.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/load_manager/assetra_batch_load_context.h"
#include "assetra/core/load_manager/assetra_res_loader.h"
#include "assetra/core/load_manager/assetra_safe_map.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/mediator/thread/assetra_operation_queue.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_model.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/util/assetra_util.h"

namespace constants = assetra_constants;

namespace {

constexpr std::chrono::seconds kWakeInterval(1);
constexpr char kShutDownMessage[] = "batch load ended: resource client shut down";

std::shared_ptr<AssetraError> shutDownError() {
  return AssetraError::errorWithCode(constants::kMissingSettingCode, kShutDownMessage);
}

// Whether the mediator centre that a batch began under still serves:
// once it is released or replaced, the work the batch waits for is gone.
class CentreWatch {
 public:
  explicit CentreWatch(std::shared_ptr<AssetraParam> param)
      : param_(std::move(param)), centre_(param_ ? param_->mediatorCenter.load() : nullptr) {}

  bool alive() const {
    const std::shared_ptr<AssetraMediatorCenter> began = centre_.lock();
    return began && param_->mediatorCenter.load() == began;
  }

 private:
  const std::shared_ptr<AssetraParam> param_;
  const std::weak_ptr<AssetraMediatorCenter> centre_;
};

// Waits on `cv` until `done` holds, waking once a second to test the
// centre. False when the centre went first.
bool waitWhileCentreServes(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           const CentreWatch& centre, const std::function<bool()>& done) {
  while (!done()) {
    if (cv.wait_for(lock, kWakeInterval, done)) return true;
    if (!centre.alive()) return false;
  }
  return true;
}

}  // namespace

// Everything of one batch load that its per-resource functions touch:
// they co-own it, so a late delivery outlives the call harmlessly. It
// holds nothing that holds those functions (the loader stays with the
// worker), so it goes with the last of them.
struct AssetraResBatchLoader::BatchState : std::enable_shared_from_this<BatchState> {
  BatchState(std::shared_ptr<AssetraParam> param, std::map<std::string, std::string> resAndTaskIds,
             std::shared_ptr<AssetraBatchLoadContext> context, AssetraLoadMode mode,
             AssetraBatchLoadProgressCallback progressCallback)
      : param(std::move(param)),
        resAndTaskIds(std::move(resAndTaskIds)),
        context(std::move(context)),
        mode(mode),
        total(static_cast<uint32_t>(this->resAndTaskIds.size())),
        progressCallback(std::move(progressCallback)),
        centre(this->param) {}

  AssetraLoadProgressCallback progressFor(const std::string& resId);
  AssetraLoadCompletionCallback completionFor(const std::string& resId);
  // Every id not done gets the shut-down error; later deliveries are ignored.
  void abandon();

  const std::shared_ptr<AssetraParam> param;
  const std::map<std::string, std::string> resAndTaskIds;
  const std::shared_ptr<AssetraBatchLoadContext> context;
  const AssetraLoadMode mode;
  const uint32_t total;
  const AssetraBatchLoadProgressCallback progressCallback;
  const CentreWatch centre;

  AssetraSafeMap<double> progressMap;
  AssetraSafeMap<std::shared_ptr<AssetraError>> errors;
  AssetraSafeMap<std::shared_ptr<AssetraModel>> models;
  std::atomic<uint32_t> completedCount{0};
  std::atomic<bool> ended{false};
  // Guards doneIds and ended's change; signals each completion.
  std::mutex mutex;
  std::condition_variable resourceDone;
  std::set<std::string> doneIds;
};

AssetraLoadProgressCallback AssetraResBatchLoader::BatchState::progressFor(
    const std::string& resId) {
  return [self = shared_from_this(), resId](float progress) {
    if (self->ended.load()) return;
    self->progressMap.setValueForKey(progress, resId);
    callBatchProgressBlock(*self, self->progressMap.copyMap(), self->completedCount.load());
  };
}

AssetraLoadCompletionCallback AssetraResBatchLoader::BatchState::completionFor(
    const std::string& resId) {
  return [self = shared_from_this(), resId](bool, std::shared_ptr<AssetraError> error,
                                            std::shared_ptr<AssetraModel> model) {
    uint32_t completed = 0;
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      // Counted once, whatever it carries, and never after the batch ended.
      if (self->ended.load() || !self->doneIds.insert(resId).second) return;
      if (error) self->errors.setValueForKey(std::move(error), resId);
      if (model) self->models.setValueForKey(std::move(model), resId);
      completed = ++self->completedCount;
    }
    // An entry whose load ended before its download step holds no one back.
    if (self->context) self->context->removeWaitTaskWithResId(resId);
    if (completed == self->total) {
      callBatchProgressBlock(*self, self->progressMap.copyMap(), completed);
    }
    std::lock_guard<std::mutex> lock(self->mutex);
    self->resourceDone.notify_all();
  };
}

void AssetraResBatchLoader::BatchState::abandon() {
  std::lock_guard<std::mutex> lock(mutex);
  ended.store(true);
  for (const auto& entry : resAndTaskIds) {
    if (doneIds.count(entry.first) != 0) continue;
    errors.setValueForKey(shutDownError(), entry.first);
  }
}

AssetraResBatchLoader::AssetraResBatchLoader(std::shared_ptr<AssetraParam> param,
                                             std::shared_ptr<AssetraResLoader> resLoader)
    : param_(std::move(param)), resLoader_(std::move(resLoader)) {}

AssetraResBatchLoader::~AssetraResBatchLoader() = default;

void AssetraResBatchLoader::batchLoadWithIds(
    std::vector<std::string> resIds, AssetraLoadMode mode,
    AssetraBatchLoadProgressCallback progressCallback,
    AssetraBatchLoadCompletionCallback completionCallback) {
  std::map<std::string, std::string> resAndTaskIds;
  for (std::string& resId : resIds) resAndTaskIds.emplace(std::move(resId), std::string());
  batchLoadWithResAndTaskIdMap(std::move(resAndTaskIds), mode, std::move(progressCallback),
                               std::move(completionCallback));
}

void AssetraResBatchLoader::batchLoadSpecificWithResAndTaskIdMap(
    std::map<std::string, std::string> resAndTaskIds,
    AssetraBatchLoadProgressCallback progressCallback,
    AssetraBatchLoadCompletionCallback completionCallback) {
  batchLoadWithResAndTaskIdMap(std::move(resAndTaskIds), AssetraLoadMode::Task,
                               std::move(progressCallback), std::move(completionCallback));
}

void AssetraResBatchLoader::batchLoadWithResAndTaskIdMap(
    std::map<std::string, std::string> resAndTaskIds, AssetraLoadMode mode,
    AssetraBatchLoadProgressCallback progressCallback,
    AssetraBatchLoadCompletionCallback completionCallback) {
  if (resAndTaskIds.empty()) {
    callBatchCompletionBlock(completionCallback, {}, {});
    return;
  }
  std::vector<std::string> resIds;
  for (const auto& entry : resAndTaskIds) resIds.push_back(entry.first);
  auto state = std::make_shared<BatchState>(param_, std::move(resAndTaskIds),
                                            batchLoadContextWithIds(resIds), mode,
                                            std::move(progressCallback));
  {
    const AssetraOperationQueue::BlockedWorkerMark blocked;
    std::future<void> worker = std::async(std::launch::async, runBatchWorker, state, resLoader_);
    // The worker's own waits end with the centre: this one follows it.
    worker.wait();
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->ended.store(true);
    }
    worker.get();
  }
  callBatchCompletionBlock(completionCallback, state->errors.copyMap(), state->models.copyMap());
}

std::shared_ptr<AssetraBatchLoadContext> AssetraResBatchLoader::batchLoadContextWithIds(
    const std::vector<std::string>& resIds) const {
  if (!param_ || !param_->useBatchLoadContext || resIds.empty()) return nullptr;
  auto context = std::make_shared<AssetraBatchLoadContext>();
  context->addWaitTasksWithResIds(resIds);
  return context;
}

void AssetraResBatchLoader::runBatchWorker(const std::shared_ptr<BatchState>& state,
                                           const std::shared_ptr<AssetraResLoader>& resLoader) {
  // With a gate every load starts at once and the gate orders the
  // downloads; without one each load waits for the one before.
  for (const auto& [resId, taskId] : state->resAndTaskIds) {
    resLoader->loadResWithId(resId, taskId, state->context, state->mode, state->progressFor(resId),
                             state->completionFor(resId));
    if (state->context) continue;
    std::unique_lock<std::mutex> lock(state->mutex);
    if (!waitWhileCentreServes(lock, state->resourceDone, state->centre,
                               [&] { return state->doneIds.count(resId) != 0; })) {
      lock.unlock();
      state->abandon();
      return;
    }
  }
  if (!state->context) return;
  std::unique_lock<std::mutex> lock(state->mutex);
  if (!waitWhileCentreServes(lock, state->resourceDone, state->centre,
                             [&] { return state->completedCount.load() == state->total; })) {
    lock.unlock();
    state->abandon();
  }
}

void AssetraResBatchLoader::batchFetchResConfigWithIds(
    std::vector<std::string> resIds, AssetraBatchLoadCompletionCallback completionCallback) {
  // Shared with every fetch's completion, so a late one touches nothing freed.
  struct FetchState {
    AssetraSafeMap<std::shared_ptr<AssetraError>> errors;
    AssetraSafeMap<std::shared_ptr<AssetraModel>> models;
    std::mutex mutex;
    std::condition_variable fetched;
    std::vector<bool> done;
    bool ended = false;
  };
  auto state = std::make_shared<FetchState>();
  state->done.assign(resIds.size(), false);
  const CentreWatch centre(param_);
  {
    const AssetraOperationQueue::BlockedWorkerMark blocked;
    for (size_t i = 0; i < resIds.size(); ++i) {
      resLoader_->fetchResConfigWithId(
          resIds[i],
          [state, i, resId = resIds[i]](bool success, std::shared_ptr<AssetraError> error,
                                        std::shared_ptr<AssetraModel> model) {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->ended || state->done[i]) return;
            if (success) {
              state->models.setValueForKey(std::move(model), resId);
            } else if (error) {
              state->errors.setValueForKey(std::move(error), resId);
            }
            state->done[i] = true;
            state->fetched.notify_all();
          });
      std::unique_lock<std::mutex> lock(state->mutex);
      if (waitWhileCentreServes(lock, state->fetched, centre, [&] { return state->done[i]; })) {
        continue;
      }
      state->ended = true;
      for (size_t rest = i; rest < resIds.size(); ++rest) {
        state->errors.setValueForKey(shutDownError(), resIds[rest]);
      }
      break;
    }
  }
  callBatchCompletionBlock(completionCallback, state->errors.copyMap(), state->models.copyMap());
}

void AssetraResBatchLoader::callBatchProgressBlock(const BatchState& state, ProgressMap progressMap,
                                                   uint32_t completed) {
  if (!state.progressCallback) return;
  const float progress = static_cast<float>(totalProgressWithMap(progressMap, state.total));
  AssetraUtil::assetraRunBlockOnMainThread(
      std::bind(state.progressCallback, completed, state.total, progress));
}

void AssetraResBatchLoader::callBatchCompletionBlock(
    const AssetraBatchLoadCompletionCallback& completionCallback, ErrorMap errors,
    ModelMap models) {
  if (!completionCallback) return;
  const bool success = errors.empty();
  AssetraUtil::assetraRunBlockOnMainThread(
      std::bind(completionCallback, success, std::move(errors), std::move(models)));
}

double AssetraResBatchLoader::totalProgressWithMap(const ProgressMap& progressMap, uint32_t total) {
  if (total < 1) return 0.0;
  double sum = 0.0;
  for (const auto& entry : progressMap) sum += entry.second;
  return std::floor(sum * (1.0 / total) * 100) / 100;
}
