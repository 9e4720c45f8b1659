#include "assetra/core/mediator/thread/assetra_thread_mediator.h"

#include <utility>

#include "assetra/core/mediator/thread/assetra_operation_queue.h"

AssetraThreadMediator::AssetraThreadMediator(std::shared_ptr<VANTThreadPoolProtocol> threadPool)
    : threadPool_(std::move(threadPool)),
      simpleQueue_(std::make_shared<AssetraOperationQueue>(
          "com.orvella.assetra.threadservice-simple queue", kWorkersPerLane)),
      utilityQueue_(std::make_shared<AssetraOperationQueue>(
          "com.orvella.assetra.threadservice-utility queue", kWorkersPerLane)),
      ioQueue_(std::make_shared<AssetraOperationQueue>(
          "com.orvella.assetra.threadservice-io queue", kWorkersPerLane)) {}

AssetraThreadMediator::~AssetraThreadMediator() {
  // Every lane stops taking work before any is joined, so a task blocked
  // on another lane's work cannot hold up the shutdown of that lane.
  ioQueue_->stop();
  utilityQueue_->stop();
  simpleQueue_->stop();
  ioQueue_->join();
  utilityQueue_->join();
  simpleQueue_->join();
}

void AssetraThreadMediator::dispatchSimpleTask(std::function<void()> task) {
  if (threadPool_) {
    threadPool_->dispatchSimpleTask(std::move(task));
  } else {
    simpleQueue_->enqueue(std::move(task));
  }
}

void AssetraThreadMediator::dispatchUtilityTask(std::function<void()> task) {
  if (threadPool_) {
    threadPool_->dispatchUtilityTask(std::move(task));
  } else {
    utilityQueue_->enqueue(std::move(task));
  }
}

void AssetraThreadMediator::dispatchIOTask(std::function<void()> task) {
  if (threadPool_) {
    threadPool_->dispatchIOTask(std::move(task));
  } else {
    ioQueue_->enqueue(std::move(task));
  }
}
