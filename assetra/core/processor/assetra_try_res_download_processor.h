// The load's download step: it runs the download sub-chain (download,
// whole-file check, unzip, inner-file check) as a nested chain on the
// same param and ends with that chain's result. It adds no error, log
// line or stage of its own; the nested steps' progress, the nested end's
// 1.0 included, passes through unchanged.
//
// Made by shared pointer (the nested chain's completion holds it weakly:
// once released, the step never completes). One run per object; the
// nested chain runs with the async flag the step was given, each nested
// step on its own lane.
#pragma once

#include <cstdint>
#include <memory>

#include "assetra/core/processor/assetra_base_processor.h"

class AssetraProcessorChain;

class AssetraTryResDownloadProcessor
    : public AssetraBaseProcessor,
      public std::enable_shared_from_this<AssetraTryResDownloadProcessor> {
 public:
  AssetraTryResDownloadProcessor();
  ~AssetraTryResDownloadProcessor() override;

  void processWithParam(std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
                        AssetraProcessorProgressBlock progressBlock,
                        AssetraProcessorCompletionBlock completionBlock) override;
  // Simple.
  AssetraProcessorQueueType queueType() override;

  // The running nested chain; empty before the run and after its end.
  std::shared_ptr<AssetraProcessorChain> processorChain;
};
