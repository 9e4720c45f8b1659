// What every step shares: the state of its one run (the param and the
// progress block, kept by processWithParam) and the table that turns a
// stage report into the overall progress of the load. A step derives from
// it and calls the base processWithParam first.
//
// Stage reports call the progress block on the reporting thread, without a
// lock; the members are written once, by processWithParam, before the step
// reports anything.
#pragma once

#include <cstdint>
#include <memory>

#include "assetra/core/processor/assetra_processor_protocol.h"

class AssetraBaseProcessor : public AssetraProcessorProtocol {
 public:
  AssetraBaseProcessor();
  ~AssetraBaseProcessor() override;
  AssetraBaseProcessor(const AssetraBaseProcessor&) = delete;
  AssetraBaseProcessor& operator=(const AssetraBaseProcessor&) = delete;

  // Stores the param and the progress block; nothing else.
  void processWithParam(std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
                        AssetraProcessorProgressBlock progressBlock,
                        AssetraProcessorCompletionBlock completionBlock) override;
  AssetraProcessorQueueType queueType() override;
  void reportStageWithError(int32_t stage, std::shared_ptr<AssetraError> error) override;
  void reportStageProgress(int32_t stage, int64_t done, int64_t total) override;

  // Calls the stored progress block, if any, with progressWithStage.
  void reportStage(int32_t stage, int64_t done, int64_t total);
  // The overall value of a stage, floored to hundredths. Stages 3 and 6
  // move with done / total (0 unless both are at least 1; not clamped).
  static float progressWithStage(int32_t stage, int64_t done, int64_t total);

  std::shared_ptr<AssetraProcessorParam> param;
  AssetraProcessorProgressBlock progressBlock;
};
