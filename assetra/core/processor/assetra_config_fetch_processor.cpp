/*
 * Starts the fetch of a resource's record and turns the answer into the step's result.
 * processWithParam only issues the request; fetchEnded, called from the callback, sorts the answer
 * into success or failure and completes the step. The param travels with the callback, so the
 * record lands in the same param the next step receives.
 */
#include "assetra/core/processor/assetra_config_fetch_processor.h"

#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/config_fetch/assetra_config_fetch_manager.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/processor/assetra_processor_param.h"

namespace constants = assetra_constants;

namespace {

constexpr int32_t kStageStart = 0;
// Reported here only on failure; after a success the analyze step reports it.
constexpr int32_t kStageEnded = 1;

}  // namespace

AssetraConfigFetchProcessor::AssetraConfigFetchProcessor() = default;

AssetraConfigFetchProcessor::~AssetraConfigFetchProcessor() = default;

void AssetraConfigFetchProcessor::processWithParam(std::shared_ptr<AssetraProcessorParam> param,
                                                   int32_t isAsync,
                                                   AssetraProcessorProgressBlock progressBlock,
                                                   AssetraProcessorCompletionBlock completionBlock) {
  // Copies go to the base because the callback below still needs the param and the completion
  // block.
  AssetraBaseProcessor::processWithParam(param, isAsync, std::move(progressBlock),
                                         completionBlock);
  reportStageWithError(kStageStart, nullptr);
  const std::weak_ptr<AssetraConfigFetchProcessor> weakSelf = shared_from_this();
  // The local copy keeps the manager alive for the length of the call.
  const std::shared_ptr<AssetraConfigFetchManager> fetchManager = param->configFetchManager;
  fetchManager->fetchConfigWithResId(
      param->resId, param->taskId, param->loadMode,
      [weakSelf, param, completionBlock = std::move(completionBlock)](
          std::shared_ptr<AssetraConfigItem> config, std::shared_ptr<AssetraError> error) {
        // The strong pointer keeps the step alive until fetchEnded returns. If the step is gone,
        // the completion is not called at all.
        const std::shared_ptr<AssetraConfigFetchProcessor> self = weakSelf.lock();
        if (!self) return;
        self->fetchEnded(param, std::move(config), std::move(error), completionBlock);
      });
}

AssetraProcessorQueueType AssetraConfigFetchProcessor::queueType() {
  return AssetraProcessorQueueType::Utility;
}

void AssetraConfigFetchProcessor::fetchEnded(
    const std::shared_ptr<AssetraProcessorParam>& param, std::shared_ptr<AssetraConfigItem> config,
    std::shared_ptr<AssetraError> error, const AssetraProcessorCompletionBlock& completionBlock) {
  // A missing error and an error of code 0 count the same. A record that comes with any other code
  // is not stored, and the step fails with that error.
  const bool codeZero = !error || error->code() == 0;
  if (codeZero && config) {
    param->configItem = std::move(config);
    if (completionBlock) completionBlock(true, std::move(error), param);
    return;
  }
  // Code 0 is this domain's success: a pull that succeeded with nothing
  // for the id is empty data, not a success without a record.
  if (!config && error && error->code() == 0) {
    // Without this replacement the failure would carry a code that means success.
    error = AssetraError::errorWithCode(constants::kEmptyDataCode, constants::kEmptyDataText);
  }
  reportStageWithError(kStageEnded, error);
  if (completionBlock) completionBlock(false, std::move(error), param);
}
