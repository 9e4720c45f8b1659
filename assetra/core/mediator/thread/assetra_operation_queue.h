// A first-in, first-out task queue served by a fixed set of worker
// threads. enqueue may be called from any thread, workers included; tasks
// run with no lock held. A task that throws is logged and never ends its
// worker. Stopping drops the pending tasks (destroyed outside the lock);
// tasks enqueued afterwards are dropped silently.
//
// Workers share the queue's state by shared pointer, so a worker whose
// task releases the last reference to the queue detaches itself instead
// of joining itself, and goes on with nothing but that state.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class AssetraOperationQueue {
 public:
  // Starts workerCount workers (none when it is below 1).
  AssetraOperationQueue(const std::string& label, int workerCount);
  // stop(), then join().
  ~AssetraOperationQueue();
  AssetraOperationQueue(const AssetraOperationQueue&) = delete;
  AssetraOperationQueue& operator=(const AssetraOperationQueue&) = delete;

  void enqueue(std::function<void()> task);
  // Sets the stop flag, drops the pending tasks and wakes every worker;
  // running tasks finish. Does not wait. Idempotent.
  void stop();
  // Waits for every worker to end (a worker calling it detaches itself).
  // Requires stop(). Idempotent.
  void join();

  const std::string& label() const { return label_; }

 private:
  struct State;
  static void workerLoop(std::shared_ptr<State> state, std::string label);

  const std::string label_;
  const int workerCount_;
  std::vector<std::thread> workers_;
  const std::shared_ptr<State> state_;
};
