// The contract of one step of a load (a processor) and the shapes of its
// blocks. A chain (assetra_processor_chain.h) runs the steps of a load one
// after another on one shared AssetraProcessorParam.
//
// processWithParam calls its completion block exactly once, on any thread;
// it may report progress any number of times before that, from any thread.
// success true lets the chain go on; false with an error ends it with that
// error; false without an error ends it early as a success.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class AssetraError;
class AssetraProcessorParam;

// The lane a step runs on, one of the thread mediator's three queues.
enum class AssetraProcessorQueueType : int32_t {
  Simple = 0,
  Utility = 1,
  IO = 2,
};

// The overall progress of the whole load, 0 to 1 in hundredths.
using AssetraProcessorProgressBlock = std::function<void(float progress)>;
// The param handed on is the one the step received.
using AssetraProcessorCompletionBlock = std::function<void(
    bool success, std::shared_ptr<AssetraError> error, std::shared_ptr<AssetraProcessorParam> param)>;

class AssetraProcessorProtocol {
 public:
  // isAsync non-zero: the chain posts its steps to the operation queues; a
  // step that runs a nested chain passes the flag on unchanged.
  virtual void processWithParam(std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
                                AssetraProcessorProgressBlock progressBlock,
                                AssetraProcessorCompletionBlock completionBlock) = 0;
  virtual AssetraProcessorQueueType queueType() = 0;
  virtual ~AssetraProcessorProtocol();
  // Report a stage without counts. The error does not change the value; it
  // reaches the chain only through the completion block.
  virtual void reportStageWithError(int32_t stage, std::shared_ptr<AssetraError> error) = 0;
  virtual void reportStageProgress(int32_t stage, int64_t done, int64_t total) = 0;
};
