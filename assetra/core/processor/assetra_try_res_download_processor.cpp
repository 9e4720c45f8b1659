/*
 * Runs four processors as one nested chain and reports that chain's end as the end of this step.
 * processWithParam builds the chain and keeps it in the processorChain member while it runs. The
 * completion given to the chain finds this object again through a weak pointer, empties the member
 * and then calls the outer block with the step's own param.
 */
#include "assetra/core/processor/assetra_try_res_download_processor.h"

#include <utility>
#include <vector>

#include "assetra/core/processor/assetra_file_check_processor.h"
#include "assetra/core/processor/assetra_inner_file_check_processor.h"
#include "assetra/core/processor/assetra_processor_chain.h"
#include "assetra/core/processor/assetra_res_download_processor.h"
#include "assetra/core/processor/assetra_unzip_processor.h"

AssetraTryResDownloadProcessor::AssetraTryResDownloadProcessor() = default;

AssetraTryResDownloadProcessor::~AssetraTryResDownloadProcessor() = default;

AssetraProcessorQueueType AssetraTryResDownloadProcessor::queueType() {
  return AssetraProcessorQueueType::Simple;
}

void AssetraTryResDownloadProcessor::processWithParam(
    std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
    AssetraProcessorProgressBlock progressBlock, AssetraProcessorCompletionBlock completionBlock) {
  AssetraBaseProcessor::processWithParam(param, isAsync, progressBlock, completionBlock);
  std::vector<std::shared_ptr<AssetraProcessorProtocol>> downloadProcessors = {
      std::make_shared<AssetraResDownloadProcessor>(),
      std::make_shared<AssetraFileCheckProcessor>(),
      std::make_shared<AssetraUnzipProcessor>(),
      std::make_shared<AssetraInnerFileCheckProcessor>(),
  };
  processorChain = std::make_shared<AssetraProcessorChain>(std::move(downloadProcessors));
  // Kept here: the member may be released by the completion below while
  // startWithParam still runs (inline runs end inside it).
  const std::shared_ptr<AssetraProcessorChain> chain = processorChain;

  // The object owns the chain and the chain is given this completion, so a strong capture could
  // tie them into a ring. Without a shared owner weak_from_this is empty, and the outer block
  // would not be called.
  const std::weak_ptr<AssetraTryResDownloadProcessor> weakSelf = weak_from_this();
  AssetraProcessorCompletionBlock completion =
      [weakSelf, completionBlock = std::move(completionBlock)](
          bool success, std::shared_ptr<AssetraError> error,
          std::shared_ptr<AssetraProcessorParam> /*nestedParam*/) {
        const std::shared_ptr<AssetraTryResDownloadProcessor> self = weakSelf.lock();
        if (!self) return;
        // Cleared before the outer block runs, so code called from there finds the member empty.
        // self keeps the object alive through that call.
        self->processorChain.reset();
        if (completionBlock) completionBlock(success, std::move(error), self->param);
      };
  chain->startWithParam(std::move(param), isAsync, std::move(progressBlock), std::move(completion));
}
