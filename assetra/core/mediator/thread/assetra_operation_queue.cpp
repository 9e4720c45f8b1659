#include "assetra/core/mediator/thread/assetra_operation_queue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "assetra/core/assetra_log.h"
#include "konfa/core/internal/util/join_or_detach.h"

struct AssetraOperationQueue::State : std::enable_shared_from_this<State> {
  explicit State(std::string label) : label(std::move(label)) {}

  // More extras run than the blocked workers need: an extra may go. The
  // fixed workers need no count: they leave only once the queue is
  // stopped, when no task is left for good.
  bool surplus() const { return extras > blocked; }

  const std::string label;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable extraEnded;
  std::deque<std::function<void()>> tasks;
  std::atomic<bool> stopped{false};
  // Under mutex: marks held, extras not yet ended.
  int blocked = 0;
  int extras = 0;
};

namespace {

// The queue whose worker this thread is, if any, and whether it is an
// extra one (extras are detached and only counted).
thread_local AssetraOperationQueue::State* currentQueue = nullptr;
thread_local bool currentIsExtra = false;

}  // namespace

AssetraOperationQueue::BlockedWorkerMark::BlockedWorkerMark() {
  if (currentQueue == nullptr) return;
  state_ = currentQueue->shared_from_this();
  bool spawn = false;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->blocked;
    if (!state_->stopped.load() && state_->extras < state_->blocked) {
      ++state_->extras;
      spawn = true;
    }
  }
  if (!spawn) return;
  try {
    std::thread(workerLoop, state_, true).detach();
  } catch (const std::system_error& e) {
    ASSETRA_LOG(4, "AssetraOperationQueue::BlockedWorkerMark",
                "no extra worker for " + state_->label + ": " + e.what());
    std::lock_guard<std::mutex> lock(state_->mutex);
    --state_->extras;
    state_->extraEnded.notify_all();
  }
}

AssetraOperationQueue::BlockedWorkerMark::~BlockedWorkerMark() {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    --state_->blocked;
  }
  // An idle extra that is no longer needed leaves.
  state_->wake.notify_all();
}

AssetraOperationQueue::AssetraOperationQueue(const std::string& label, int workerCount)
    : state_(std::make_shared<State>(label)) {
  for (int i = 0; i < workerCount; ++i) workers_.emplace_back(workerLoop, state_, false);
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
  for (std::thread& worker : workers_) konfa::JoinOrDetachSelf(worker);
  const int self = (currentQueue == state_.get() && currentIsExtra) ? 1 : 0;
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->extraEnded.wait(lock, [&] { return state_->extras <= self; });
}

void AssetraOperationQueue::workerLoop(std::shared_ptr<State> state, bool extra) {
  currentQueue = state.get();
  currentIsExtra = extra;
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->wake.wait(lock, [&] {
        return state->stopped.load() || !state->tasks.empty() || (extra && state->surplus());
      });
      if (state->tasks.empty() || (extra && state->surplus())) {
        if (extra) {
          --state->extras;
          // It may have taken the wake-up meant for a waiting task.
          if (!state->tasks.empty()) state->wake.notify_one();
          // Under the lock: once it sees the count, join may return and
          // the queue go; this thread touches only its own state after.
          state->extraEnded.notify_all();
        }
        currentQueue = nullptr;
        return;
      }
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
                  "AssetraOperationQueue error: unknown exception in " + state->label);
    }
    // The task (and whatever it holds) goes here, still on this worker.
    task = nullptr;
  }
}
