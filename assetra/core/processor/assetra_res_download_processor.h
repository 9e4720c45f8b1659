// The first step of the download sub-chain: puts the resource's package
// at its download target and leaves the path in sourceLocalPath.
//
// A package already at the examined path (sourceLocalPath, else the
// target) with the expected digest is taken as it is. Otherwise the step
// reports stage 5 and starts one transfer through the process-wide file
// downloader, or, in a batch with a download gate, hands the gate the
// start. The transfer writes a temporary file of its own beside the
// target, renamed onto it only on success: a failed, cancelled or late
// transfer never touches the target or a newer transfer's file.
//
// Lock file of the target: held while the present package is examined,
// and again from queueing the transfer until its completion has put the
// file in place; released before the step's completion in both cases.
// With the multi-process switch on, the target is examined again once the
// second hold begins: another process may have put the package there in
// between, and it is taken as it is.
//
// Made by shared pointer: the transfer callbacks and the gate's start
// hold it weakly. A successful transfer completes the step even when it
// is gone; a failure then completes nothing. The callbacks run on the
// download implementation's threads, the gate's start on the gate's.
#pragma once

#include <cstdint>
#include <memory>

#include "assetra/core/processor/assetra_base_processor.h"

class AssetraResDownloadProcessor
    : public AssetraBaseProcessor,
      public std::enable_shared_from_this<AssetraResDownloadProcessor> {
 public:
  AssetraResDownloadProcessor();
  ~AssetraResDownloadProcessor() override;

  void processWithParam(std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
                        AssetraProcessorProgressBlock progressBlock,
                        AssetraProcessorCompletionBlock completionBlock) override;
  // Utility.
  AssetraProcessorQueueType queueType() override;

  // Starts the transfer to downloadFilePath and keeps its handle in the
  // load task. Completes the step from the transfer's completion (or at
  // once: 2002 when there is no target, success when another process's
  // package stands there).
  void downloadWithParam(std::shared_ptr<AssetraProcessorParam> param,
                         AssetraProcessorCompletionBlock completionBlock);

 private:
  struct DownloadContext;

  static void transferProgress(const DownloadContext& context, int done, int total);
  static void transferCompleted(const DownloadContext& context, int code,
                                std::shared_ptr<AssetraError> error);
  // Stage 7 with the error, then the failed completion.
  void fail(const std::shared_ptr<AssetraProcessorParam>& param,
            const AssetraProcessorCompletionBlock& completionBlock,
            std::shared_ptr<AssetraError> error);
};
