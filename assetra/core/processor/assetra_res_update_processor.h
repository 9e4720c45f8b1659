// The load's last step: records the new installation in the fetched
// record (package path, local path, the local path's modification time
// as configTimestamp) and stores it through the local resource manager,
// as the latest record or, in Task mode, as the task's record; refresh
// listeners hear of it on this thread. Always succeeds.
//
// Runs on the io lane (or inline); one run per object. The record is
// changed in place: the param keeps sharing it.
#pragma once

#include <cstdint>
#include <memory>

#include "assetra/core/processor/assetra_base_processor.h"

class AssetraResUpdateProcessor : public AssetraBaseProcessor {
 public:
  AssetraResUpdateProcessor();
  ~AssetraResUpdateProcessor() override;

  void processWithParam(std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
                        AssetraProcessorProgressBlock progressBlock,
                        AssetraProcessorCompletionBlock completionBlock) override;
  // IO.
  AssetraProcessorQueueType queueType() override;
};
