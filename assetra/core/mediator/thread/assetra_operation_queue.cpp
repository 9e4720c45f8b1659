#include "assetra/core/mediator/thread/assetra_operation_queue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "assetra/core/assetra_log.h"

struct AssetraOperationQueue::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  std::atomic<bool> stopped{false};
};

AssetraOperationQueue::AssetraOperationQueue(const std::string& label, int workerCount)
    : label_(label), workerCount_(workerCount), state_(std::make_shared<State>()) {
  for (int i = 0; i < workerCount_; ++i) workers_.emplace_back(workerLoop, state_, label_);
}

AssetraOperationQueue::~AssetraOperationQueue() {
  stop();
  join();
}

void AssetraOperationQueue::enqueue(std::function<void()> task) {
  if (state_->stopped.load()) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stopped.load()) return;
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

void AssetraOperationQueue::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopped.store(true);
    dropped.swap(state_->tasks);
  }
  state_->wake.notify_all();
  // Destroyed here, outside the lock: a task's captures may enqueue or
  // release the queue's owner.
  dropped.clear();
}

void AssetraOperationQueue::join() {
  for (std::thread& worker : workers_) {
    if (!worker.joinable()) continue;
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else {
      worker.join();
    }
  }
}

void AssetraOperationQueue::workerLoop(std::shared_ptr<State> state, std::string label) {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->wake.wait(lock, [&] { return state->stopped.load() || !state->tasks.empty(); });
      if (state->tasks.empty()) return;
      task = std::move(state->tasks.front());
      state->tasks.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      ASSETRA_LOG(4, "AssetraOperationQueue::workerThread",
                  std::string("AssetraOperationQueue error: ") + e.what());
    } catch (...) {
      ASSETRA_LOG(4, "AssetraOperationQueue::workerThread",
                  "AssetraOperationQueue error: unknown exception in " + label);
    }
    // The task (and whatever it holds) goes here, still on this worker.
    task = nullptr;
  }
}
