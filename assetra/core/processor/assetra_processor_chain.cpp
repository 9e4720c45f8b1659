#include "assetra/core/processor/assetra_processor_chain.h"

#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/assetra_log.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/mediator/thread/assetra_thread_mediator.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "assetra/core/processor/assetra_processor_util.h"

namespace constants = assetra_constants;

namespace {

void logStepError(const std::shared_ptr<AssetraError>& error) {
  if (!error) return;
  const std::string description = error->localizedDescription();
  if (description.empty()) return;
  ASSETRA_LOG(4, "AssetraProcessorChain::stepCompletion", "ProcessChain Error: " + description);
}

// The copy keeps the mediator alive while it is used, even if the centre
// is released meanwhile.
std::shared_ptr<AssetraThreadMediator> threadMediatorOf(
    const std::shared_ptr<AssetraProcessorParam>& param) {
  if (!param) return nullptr;
  const std::shared_ptr<AssetraMediatorCenter> center = AssetraProcessorUtil::mediatorCenter(param);
  return center ? center->threadMediator() : nullptr;
}

}  // namespace

// What the blocks of one run of one step share. The outcome counts once;
// the mutex orders progress against it, so no value reaches the chain
// after the step has ended (and with it, perhaps, the chain's 1.0). It is
// recursive because a step may end from inside its own progress report.
struct AssetraProcessorChain::StepRun {
  StepRun(std::weak_ptr<AssetraProcessorChain> chain, std::shared_ptr<AssetraProcessorParam> param,
          int32_t isAsync)
      : chain(std::move(chain)), param(std::move(param)), isAsync(isAsync) {}

  void progress(float value) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (ended) return;
    const std::shared_ptr<AssetraProcessorChain> strong = chain.lock();
    if (strong && strong->progressBlock_) strong->progressBlock_(value);
  }

  void complete(bool success, std::shared_ptr<AssetraError> error,
                std::shared_ptr<AssetraProcessorParam> stepParam) {
    logStepError(error);
    {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      if (ended) return;
      ended = true;
    }
    const std::shared_ptr<AssetraProcessorChain> strong = chain.lock();
    if (!strong) return;
    // A step hands back the param it got; one that hands back nothing
    // still leaves the chain a param to go on with.
    strong->stepEnded(success, std::move(error), stepParam ? std::move(stepParam) : param,
                      isAsync);
  }

  const std::weak_ptr<AssetraProcessorChain> chain;
  const std::shared_ptr<AssetraProcessorParam> param;
  const int32_t isAsync;
  std::recursive_mutex mutex;
  bool ended = false;
};

AssetraProcessorChain::AssetraProcessorChain(
    std::vector<std::shared_ptr<AssetraProcessorProtocol>> processors)
    : processors_(std::move(processors)) {}

AssetraProcessorChain::~AssetraProcessorChain() = default;

void AssetraProcessorChain::startWithParam(std::shared_ptr<AssetraProcessorParam> param,
                                           int32_t isAsync,
                                           AssetraProcessorProgressBlock progressBlock,
                                           AssetraProcessorCompletionBlock completionBlock) {
  // Steps that run inline may end the chain, and its owner may let go of
  // it, before this returns.
  const std::shared_ptr<AssetraProcessorChain> self = weak_from_this().lock();
  progressBlock_ = std::move(progressBlock);
  completionBlock_ = std::move(completionBlock);
  cursor_ = 0;
  nextWithParam(std::move(param), isAsync);
}

void AssetraProcessorChain::nextWithParam(std::shared_ptr<AssetraProcessorParam> param,
                                          int32_t isAsync) {
  if (cursor_ >= processors_.size()) {
    endWithParam(std::move(param), nullptr);
    return;
  }
  std::shared_ptr<AssetraProcessorProtocol> processor = processors_[cursor_++];
  if (!processor) {
    endWithParam(std::move(param), nullptr);
    return;
  }
  std::shared_ptr<AssetraThreadMediator> threadMediator;
  if (isAsync) {
    threadMediator = threadMediatorOf(param);
    if (!threadMediator) {
      // An instance's Destroy released the shared centre: nothing could
      // ever run the step, so the chain ends here instead of never.
      std::shared_ptr<AssetraError> error = AssetraError::errorWithCode(
          constants::kMissingSettingCode,
          "AssetraMediatorCenter released: no thread mediator to run the next step");
      logStepError(error);
      stepEnded(false, std::move(error), std::move(param), isAsync);
      return;
    }
  }
  const AssetraProcessorQueueType queueType = queueTypeOfProcessor(processor);
  std::weak_ptr<AssetraProcessorChain> chain = weak_from_this();
  runBlockOnQueue(threadMediator, isAsync, queueType,
                  [processor = std::move(processor), param = std::move(param), isAsync,
                   chain = std::move(chain)] { runStep(processor, param, isAsync, chain); });
}

void AssetraProcessorChain::endWithParam(std::shared_ptr<AssetraProcessorParam> param,
                                         std::shared_ptr<AssetraError> error) {
  const std::shared_ptr<AssetraProcessorChain> self = weak_from_this().lock();
  const AssetraProcessorProgressBlock progressBlock = progressBlock_;
  const AssetraProcessorCompletionBlock completionBlock = completionBlock_;
  if (progressBlock) progressBlock(1.0f);
  if (completionBlock) {
    const bool success = error == nullptr;
    completionBlock(success, std::move(error), std::move(param));
  }
}

void AssetraProcessorChain::runBlockOnQueue(
    const std::shared_ptr<AssetraThreadMediator>& threadMediator, int32_t isAsync,
    AssetraProcessorQueueType queueType, const std::function<void()>& block) {
  if (!isAsync) {
    if (block) block();
    return;
  }
  if (!threadMediator) return;
  switch (queueType) {
    case AssetraProcessorQueueType::Utility:
      threadMediator->dispatchUtilityTask(block);
      break;
    case AssetraProcessorQueueType::IO:
      threadMediator->dispatchIOTask(block);
      break;
    default:
      threadMediator->dispatchSimpleTask(block);
      break;
  }
}

AssetraProcessorQueueType AssetraProcessorChain::queueTypeOfProcessor(
    const std::shared_ptr<AssetraProcessorProtocol>& processor) {
  return processor->queueType();
}

void AssetraProcessorChain::runStep(std::shared_ptr<AssetraProcessorProtocol> processor,
                                    std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
                                    std::weak_ptr<AssetraProcessorChain> chain) {
  const auto run = std::make_shared<StepRun>(std::move(chain), param, isAsync);
  std::shared_ptr<AssetraError> thrown;
  try {
    processor->processWithParam(
        param, isAsync, [run](float value) { run->progress(value); },
        [run](bool success, std::shared_ptr<AssetraError> error,
              std::shared_ptr<AssetraProcessorParam> stepParam) {
          run->complete(success, std::move(error), std::move(stepParam));
        });
  } catch (const std::exception& e) {
    thrown = AssetraError::errorWithCode(constants::kMissingSettingCode, e.what());
  } catch (...) {
    thrown = AssetraError::errorWithCode(constants::kMissingSettingCode, "unknown exception");
  }
  // The registry waits for every started chain to end: a throwing step
  // ends it as a failure, unless the step had already completed.
  if (thrown) run->complete(false, std::move(thrown), std::move(param));
}

void AssetraProcessorChain::stepEnded(bool success, std::shared_ptr<AssetraError> error,
                                      std::shared_ptr<AssetraProcessorParam> param,
                                      int32_t isAsync) {
  if (success) {
    nextWithParam(std::move(param), isAsync);
    return;
  }
  ASSETRA_LOG(2, "AssetraProcessorChain::stepEnded", "AssetraProcessorChain endWithParam");
  endWithParam(std::move(param), std::move(error));
}
