// The third step of the download sub-chain: unpacks the package
// (sourceLocalPath) into the record's resource folder and leaves that
// folder in localPath. A package the auto-unzip decision keeps packed
// passes untouched; a folder that already has entries is taken as it is.
//
// The unzip runs into a new private folder beside the destination, which
// is renamed onto the empty or missing destination only once complete:
// a killed or failed unzip never leaves a partial folder for the
// "folder has entries" rule to accept. A failure removes the package,
// the destination and the temporary folder, and fails with 3001.
//
// Holds the package's lock file while it examines and unpacks; released
// before every completion. Runs on the io lane (or inline) and completes
// before it returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "assetra/core/processor/assetra_base_processor.h"

class AssetraFileMediator;

class AssetraUnzipProcessor : public AssetraBaseProcessor {
 public:
  AssetraUnzipProcessor();
  ~AssetraUnzipProcessor() override;

  void processWithParam(std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
                        AssetraProcessorProgressBlock progressBlock,
                        AssetraProcessorCompletionBlock completionBlock) override;
  // IO.
  AssetraProcessorQueueType queueType() override;

 private:
  // Unpacks into a temporary folder, then puts it in place; a destination
  // filled meanwhile is kept instead. False with the reason otherwise.
  static bool unzipInto(AssetraFileMediator* fileMediator, const std::string& package,
                        const std::string& destination, std::string* failure);
  // Stage 11 with error 3001 ("解压失败, " + reason), logged, then the
  // failed completion.
  void fail(const std::shared_ptr<AssetraProcessorParam>& param,
            const AssetraProcessorCompletionBlock& completionBlock, const std::string& reason);
};
