// The last step of a configuration-only load: ends the chain with success
// when the fetch left a record, and with 1004 when it did not. Runs on
// the simple lane and completes before processWithParam returns.
#pragma once

#include <cstdint>
#include <memory>

#include "assetra/core/processor/assetra_base_processor.h"

class AssetraReturnFetchedConfigProcessor : public AssetraBaseProcessor {
 public:
  AssetraReturnFetchedConfigProcessor();
  ~AssetraReturnFetchedConfigProcessor() override;

  // Stage 1 either way, then the completion.
  void processWithParam(std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
                        AssetraProcessorProgressBlock progressBlock,
                        AssetraProcessorCompletionBlock completionBlock) override;
  AssetraProcessorQueueType queueType() override;
};
