// Runs an ordered list of steps one after another on one shared param:
// each step is posted to the lane its queueType names (or, with the async
// flag off, run at once on the thread that reached it), its progress goes
// straight to the chain's progress block, success moves on, anything else
// ends the chain. The end reports 1.0, then calls the completion block
// once, with success exactly when there is no error.
//
// Made and owned by shared pointer: posted steps hold the chain weakly,
// and a chain whose owner lets go of it ends silently. Only one step of a
// chain is in flight at a time, so the chain holds no lock; its blocks run
// on the thread that finished the step that ended it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "assetra/core/processor/assetra_processor_protocol.h"

class AssetraThreadMediator;

class AssetraProcessorChain : public std::enable_shared_from_this<AssetraProcessorChain> {
 public:
  explicit AssetraProcessorChain(std::vector<std::shared_ptr<AssetraProcessorProtocol>> processors);
  ~AssetraProcessorChain();
  AssetraProcessorChain(const AssetraProcessorChain&) = delete;
  AssetraProcessorChain& operator=(const AssetraProcessorChain&) = delete;

  // Keeps the blocks and runs the first step. With isAsync on it returns
  // once that step is posted; off, steps that complete at once have all
  // run, and the chain has ended, when it returns.
  // REQUIRES: owned by a shared pointer; called once.
  void startWithParam(std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
                      AssetraProcessorProgressBlock progressBlock,
                      AssetraProcessorCompletionBlock completionBlock);
  // Runs the step under the cursor, or ends the chain when none is left
  // (an empty entry ends it too). With isAsync on and no thread mediator
  // left (the mediator centre was released) it posts nothing and ends at
  // once with error 10002.
  void nextWithParam(std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync);
  // Progress 1.0, then the completion block, both called from copies while
  // the chain holds itself: the owner may let go of it inside them.
  void endWithParam(std::shared_ptr<AssetraProcessorParam> param,
                    std::shared_ptr<AssetraError> error);

  // isAsync off: runs the block here. On: hands it to the mediator's
  // lane; Utility and IO have their own, any other value goes to simple.
  static void runBlockOnQueue(const std::shared_ptr<AssetraThreadMediator>& threadMediator,
                              int32_t isAsync, AssetraProcessorQueueType queueType,
                              const std::function<void()>& block);
  static AssetraProcessorQueueType queueTypeOfProcessor(
      const std::shared_ptr<AssetraProcessorProtocol>& processor);

  // The steps, in order; fixed at construction.
  const std::vector<std::shared_ptr<AssetraProcessorProtocol>>& processors() const {
    return processors_;
  }

 private:
  struct StepRun;

  // The posted work of one step: runs it with blocks that hold the chain
  // weakly, and turns an exception into the step's failure.
  static void runStep(std::shared_ptr<AssetraProcessorProtocol> processor,
                      std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
                      std::weak_ptr<AssetraProcessorChain> chain);
  // A step's one outcome: on to the next step, or the end.
  void stepEnded(bool success, std::shared_ptr<AssetraError> error,
                 std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync);

  const std::vector<std::shared_ptr<AssetraProcessorProtocol>> processors_;
  size_t cursor_ = 0;
  AssetraProcessorProgressBlock progressBlock_;
  AssetraProcessorCompletionBlock completionBlock_;
};
