// The second step of the download sub-chain: the downloaded package
// (sourceLocalPath) must have the record's digest (secretMd5 for an
// encrypted package, else md5). A mismatch deletes the package and fails
// with 2006; an empty sourceLocalPath ends the chain without an error.
//
// Holds the lock file of the download target around the comparison and
// the deletion, released before the stage report and the completion.
// Runs on the simple lane (or inline) and completes before it returns.
#pragma once

#include <cstdint>
#include <memory>

#include "assetra/core/processor/assetra_base_processor.h"

class AssetraFileCheckProcessor : public AssetraBaseProcessor {
 public:
  AssetraFileCheckProcessor();
  ~AssetraFileCheckProcessor() override;

  void processWithParam(std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
                        AssetraProcessorProgressBlock progressBlock,
                        AssetraProcessorCompletionBlock completionBlock) override;
  // Simple.
  AssetraProcessorQueueType queueType() override;
};
