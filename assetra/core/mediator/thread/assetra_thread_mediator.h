// The three lanes of background work (simple, utility, io). Each dispatch
// goes to the host's thread pool when one is injected, otherwise to the
// mediator's own four-worker queue of that lane. The three queues always
// exist. Dispatch from any thread; after the mediator has begun to stop,
// tasks are dropped. Destruction stops all three lanes, then joins them.
#pragma once

#include <functional>
#include <memory>

#include "assetra/core/protocol/vant_thread_pool_protocol.h"

class AssetraOperationQueue;

class AssetraThreadMediator : public VANTThreadPoolProtocol {
 public:
  static constexpr int kWorkersPerLane = 4;

  explicit AssetraThreadMediator(std::shared_ptr<VANTThreadPoolProtocol> threadPool);
  AssetraThreadMediator(const AssetraThreadMediator&) = delete;
  AssetraThreadMediator& operator=(const AssetraThreadMediator&) = delete;

  void dispatchSimpleTask(std::function<void()> task) override;
  void dispatchUtilityTask(std::function<void()> task) override;
  void dispatchIOTask(std::function<void()> task) override;
  ~AssetraThreadMediator() override;

 private:
  const std::shared_ptr<VANTThreadPoolProtocol> threadPool_;
  const std::shared_ptr<AssetraOperationQueue> simpleQueue_;
  const std::shared_ptr<AssetraOperationQueue> utilityQueue_;
  const std::shared_ptr<AssetraOperationQueue> ioQueue_;
};
