/*
 * Compares the downloaded package with the digest of its record and lets the chain go on only if
 * they match. The comparison and the removal of a bad package happen under one lock; the result is
 * kept in the error, which then drives both the stage report and the completion.
 */
#include "assetra/core/processor/assetra_file_check_processor.h"

#include <string>
#include <utility>

#include "assetra/core/assetra_log.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "assetra/core/processor/assetra_processor_util.h"
#include "assetra/core/util/assetra_file_helper.h"
#include "assetra/core/util/assetra_multi_process_file_operate_synchronizer.h"
#include "assetra/core/util/assetra_util.h"

namespace {

constexpr int32_t kDigestErrorCode = 2006;
// Reported for a match and a mismatch alike, as 0.8.
constexpr int32_t kStageChecked = 7;

}  // namespace

AssetraFileCheckProcessor::AssetraFileCheckProcessor() = default;

AssetraFileCheckProcessor::~AssetraFileCheckProcessor() = default;

AssetraProcessorQueueType AssetraFileCheckProcessor::queueType() {
  return AssetraProcessorQueueType::Simple;
}

void AssetraFileCheckProcessor::processWithParam(std::shared_ptr<AssetraProcessorParam> param,
                                                 int32_t isAsync,
                                                 AssetraProcessorProgressBlock progressBlock,
                                                 AssetraProcessorCompletionBlock completionBlock) {
  AssetraBaseProcessor::processWithParam(param, isAsync, std::move(progressBlock), completionBlock);
  const std::string package = param->sourceLocalPath;
  // Leaves without a stage report, so progress does not pass through 0.8 on this path.
  if (package.empty()) {
    AssetraProcessorUtil::complete(completionBlock, false, nullptr, std::move(param));
    return;
  }
  // Dereferences the record, so configItem must be set by the time this step runs.
  const std::string expected = AssetraProcessorUtil::expectedMd5(*param->configItem);
  std::shared_ptr<AssetraError> error;
  {
    // The block ends the lock's scope before the completion, which in a chain that is not async
    // runs the next steps inside the call; they would otherwise run with the lock held.
    const std::shared_ptr<MultiProcessFileOperateSynchronizer> lock =
        AssetraProcessorUtil::lockPath(param, param->downloadFilePath());
    if (!AssetraUtil::checkMD5ForFile(package, expected)) {
      const std::string message =
          "全量文件MD5校验失败，预期MD5:" + expected + ", filePath: " + package;
      ASSETRA_LOG(4, "AssetraFileCheckProcessor::processWithParam", message);
      error = AssetraProcessorUtil::localResError(kDigestErrorCode, message);
      AssetraFileHelper::removeFileAtPath(package);
    }
  }
  reportStageWithError(kStageChecked, error);
  // Read before the error is moved: inside the call below, the test could see an already emptied
  // pointer.
  const bool matched = error == nullptr;
  AssetraProcessorUtil::complete(completionBlock, matched, std::move(error), std::move(param));
}
