/*
 * Verifies the files of an unpacked resource against the digests in its record and completes the
 * step with the result. It first picks the folder, then checks it, and on a mismatch removes it
 * only if it came from localPath. The error variable carries the outcome to the stage report and
 * the completion, as in the package check.
 */
#include "assetra/core/processor/assetra_inner_file_check_processor.h"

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

constexpr int32_t kInnerDigestErrorCode = 3002;
constexpr int32_t kStageChecked = 11;

}  // namespace

AssetraInnerFileCheckProcessor::AssetraInnerFileCheckProcessor() = default;

AssetraInnerFileCheckProcessor::~AssetraInnerFileCheckProcessor() = default;

// The check reads the listed files to get their digests, hence the io lane.
AssetraProcessorQueueType AssetraInnerFileCheckProcessor::queueType() {
  return AssetraProcessorQueueType::IO;
}

void AssetraInnerFileCheckProcessor::processWithParam(
    std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
    AssetraProcessorProgressBlock progressBlock, AssetraProcessorCompletionBlock completionBlock) {
  AssetraBaseProcessor::processWithParam(param, isAsync, std::move(progressBlock), completionBlock);
  // Also decides about removal: a folder taken from sourceLocalPath fails the step on a mismatch
  // but stays on disk.
  const bool unpacked = !param->localPath.empty();
  const std::string folder = unpacked ? param->localPath : param->sourceLocalPath;
  bool isDirectory = false;
  // A resource whose sourceLocalPath is a plain file, with localPath empty, leaves here as a
  // success, without the 0.95 of stage 11.
  if (!AssetraUtil::fileExistsAtPath(folder, &isDirectory) || !isDirectory) {
    AssetraProcessorUtil::complete(completionBlock, true, nullptr, std::move(param));
    return;
  }
  std::shared_ptr<AssetraError> error;
  if (!AssetraUtil::checkInnerMD5ForFolder(folder, param->configItem->innerMd5)) {
    const std::string message = "解压后文件校验失败: " + folder;
    ASSETRA_LOG(4, "AssetraInnerFileCheckProcessor::processWithParam", message);
    error = AssetraProcessorUtil::localResError(kInnerDigestErrorCode, message);
    // A folder that fails would be accepted as filled by every later
    // load and fail again: drop it, the package has passed its check.
    if (unpacked) {
      // The lock is keyed by the package's path, not the folder's, and covers the removal only,
      // not the digest check. It is released at the end of this block, before the completion can
      // start other work.
      const std::shared_ptr<MultiProcessFileOperateSynchronizer> lock =
          AssetraProcessorUtil::lockPath(param, param->sourceLocalPath);
      AssetraFileHelper::removeFileAtPath(folder);
    }
  }
  reportStageWithError(kStageChecked, error);
  // Taken before the move below empties the error.
  const bool passed = error == nullptr;
  AssetraProcessorUtil::complete(completionBlock, passed, std::move(error), std::move(param));
}
