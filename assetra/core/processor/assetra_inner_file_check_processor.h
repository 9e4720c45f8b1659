// The last step of the download sub-chain: every file the record lists
// in innerMd5 must have its digest inside the unpacked folder (localPath,
// else sourceLocalPath). A path that is not a folder passes unreported.
// A mismatch fails with 3002; when the folder is the one the unzip step
// made, it is removed (under the package's lock file) and the verified
// package kept, so the next load unpacks again.
//
// Runs on the io lane (or inline) and completes before it returns.
#pragma once

#include <cstdint>
#include <memory>

#include "assetra/core/processor/assetra_base_processor.h"

class AssetraInnerFileCheckProcessor : public AssetraBaseProcessor {
 public:
  AssetraInnerFileCheckProcessor();
  ~AssetraInnerFileCheckProcessor() override;

  void processWithParam(std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
                        AssetraProcessorProgressBlock progressBlock,
                        AssetraProcessorCompletionBlock completionBlock) override;
  // IO.
  AssetraProcessorQueueType queueType() override;
};
