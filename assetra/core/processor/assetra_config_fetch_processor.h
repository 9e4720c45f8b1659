// The first step of every load: asks the instance's configuration fetch
// manager for the resource's record and leaves it in the param as
// configItem. The answer comes inside the call (a record the
// configuration client already holds) or later on a configuration client
// thread; it holds the step weakly, so a step whose chain is gone drops it.
//
// Made by shared pointer only. Runs on the utility lane.
#pragma once

#include <cstdint>
#include <memory>

#include "assetra/core/processor/assetra_base_processor.h"

class AssetraConfigItem;

class AssetraConfigFetchProcessor : public AssetraBaseProcessor,
                                    public std::enable_shared_from_this<AssetraConfigFetchProcessor> {
 public:
  AssetraConfigFetchProcessor();
  ~AssetraConfigFetchProcessor() override;

  // Stage 0, then the fetch. Success: a record with no error or a code-0
  // error (passed on as received). No record with a code-0 error: 1004.
  // Otherwise stage 1 and failure with the error received (which may be
  // empty). REQUIRES: owned by a shared pointer; param->configFetchManager.
  void processWithParam(std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
                        AssetraProcessorProgressBlock progressBlock,
                        AssetraProcessorCompletionBlock completionBlock) override;
  AssetraProcessorQueueType queueType() override;

 private:
  void fetchEnded(const std::shared_ptr<AssetraProcessorParam>& param,
                  std::shared_ptr<AssetraConfigItem> config, std::shared_ptr<AssetraError> error,
                  const AssetraProcessorCompletionBlock& completionBlock);
};
