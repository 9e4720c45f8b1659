/*
 * Keeps the state of one step's run and turns its stage reports into the load's progress value.
 * Both report methods end in reportStage, which gets the value from progressWithStage and hands it
 * to the stored block. A derived step has to run the base processWithParam before it reports:
 * until then the block is empty and a report goes nowhere.
 */
#include "assetra/core/processor/assetra_base_processor.h"

#include <cmath>
#include <utility>

AssetraProcessorProtocol::~AssetraProcessorProtocol() = default;

AssetraBaseProcessor::AssetraBaseProcessor() = default;

AssetraBaseProcessor::~AssetraBaseProcessor() = default;

// The completion block is not kept here, so a derived step must hold its own copy to end the run.
void AssetraBaseProcessor::processWithParam(std::shared_ptr<AssetraProcessorParam> param,
                                            int32_t /*isAsync*/,
                                            AssetraProcessorProgressBlock progressBlock,
                                            AssetraProcessorCompletionBlock /*completionBlock*/) {
  this->param = std::move(param);
  this->progressBlock = std::move(progressBlock);
}

AssetraProcessorQueueType AssetraBaseProcessor::queueType() {
  return AssetraProcessorQueueType::Simple;
}

void AssetraBaseProcessor::reportStageWithError(int32_t stage,
                                                std::shared_ptr<AssetraError> /*error*/) {
  reportStage(stage, 0, 0);
}

void AssetraBaseProcessor::reportStageProgress(int32_t stage, int64_t done, int64_t total) {
  reportStage(stage, done, total);
}

void AssetraBaseProcessor::reportStage(int32_t stage, int64_t done, int64_t total) {
  const float progress = progressWithStage(stage, done, total);
  if (progressBlock) progressBlock(progress);
}

float AssetraBaseProcessor::progressWithStage(int32_t stage, int64_t done, int64_t total) {
  // Every step below stays in single precision except the two sliding
  // stages, which are computed in double: hosts compare the hundredths.
  const float frac =
      (done >= 1 && total >= 1) ? static_cast<float>(done) / static_cast<float>(total) : 0.0f;
  float value = 0.0f;
  switch (stage) {
    case 1:
      value = 0.1f;
      break;
    case 2:
      value = 0.2f;
      break;
    case 3:
      value = static_cast<float>(0.2f + 0.2f * static_cast<double>(frac));
      break;
    case 4:
      value = 0.4f;
      break;
    case 5:
      value = 0.5f;
      break;
    case 6:
      value = static_cast<float>(0.5f + 0.3f * static_cast<double>(frac));
      break;
    case 7:
      value = 0.8f;
      break;
    case 10:
      value = 0.9f;
      break;
    case 11:
      value = 0.95f;
      break;
    // A stage without a case, such as the fetch step's 0, gives 0.
    default:
      break;
  }
  // The product has to be a float before the floor: 0.95f lies just under 0.95, but times 100 it
  // rounds to 95, where a double product would floor to 94. Stage 6 at 3 of 4 gives 72.5, hence
  // 0.72.
  const float hundredths = value * 100.0f;
  return std::floor(hundredths) / 100.0f;
}
