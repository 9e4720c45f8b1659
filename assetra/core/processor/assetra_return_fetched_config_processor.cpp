#include "assetra/core/processor/assetra_return_fetched_config_processor.h"

#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/processor/assetra_processor_param.h"

namespace constants = assetra_constants;

namespace {

constexpr int32_t kStageEnded = 1;

}  // namespace

AssetraReturnFetchedConfigProcessor::AssetraReturnFetchedConfigProcessor() = default;

AssetraReturnFetchedConfigProcessor::~AssetraReturnFetchedConfigProcessor() = default;

void AssetraReturnFetchedConfigProcessor::processWithParam(
    std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
    AssetraProcessorProgressBlock progressBlock, AssetraProcessorCompletionBlock completionBlock) {
  AssetraBaseProcessor::processWithParam(param, isAsync, std::move(progressBlock),
                                         completionBlock);
  std::shared_ptr<AssetraError> error;
  if (!param->configItem) {
    error = AssetraError::errorWithCode(constants::kEmptyDataCode, constants::kEmptyDataText);
  }
  reportStageWithError(kStageEnded, nullptr);
  const bool success = error == nullptr;
  if (completionBlock) completionBlock(success, std::move(error), std::move(param));
}

AssetraProcessorQueueType AssetraReturnFetchedConfigProcessor::queueType() {
  return AssetraProcessorQueueType::Simple;
}
