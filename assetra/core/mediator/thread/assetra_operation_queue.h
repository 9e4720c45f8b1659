// A first-in, first-out task queue served by a fixed set of worker
// threads. enqueue may be called from any thread, workers included; tasks
// run with no lock held. A task that throws is logged and never ends its
// worker. Stopping drops the pending tasks (destroyed outside the lock);
// tasks enqueued afterwards are dropped silently.
//
// Workers share the queue's state by shared pointer, so a worker whose
// task releases the last reference to the queue detaches itself instead
// of joining itself, and goes on with nothing but that state.
//
// A task about to block on work that may need its own queue holds a
// BlockedWorkerMark: while it is held, the queue runs one extra worker,
// so a full set of workers blocked that way cannot starve the work they
// wait for.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class AssetraOperationQueue {
 public:
  struct State;

  // Scoped: marks the calling worker blocked for its lifetime. On a
  // thread that is no worker of an operation queue (a host pool's thread,
  // a thread of the caller's own) it does nothing: such a pool must keep
  // threads free for the work that the blocked thread waits for.
  class BlockedWorkerMark {
   public:
    BlockedWorkerMark();
    ~BlockedWorkerMark();
    BlockedWorkerMark(const BlockedWorkerMark&) = delete;
    BlockedWorkerMark& operator=(const BlockedWorkerMark&) = delete;

   private:
    std::shared_ptr<State> state_;  // empty off the queues' workers
  };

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
  // Waits for every worker, extra ones included, to end (a worker calling
  // it does not wait for itself). Requires stop(). Idempotent.
  void join();

 private:
  static void workerLoop(std::shared_ptr<State> state, bool extra);

  std::vector<std::thread> workers_;
  const std::shared_ptr<State> state_;
};
