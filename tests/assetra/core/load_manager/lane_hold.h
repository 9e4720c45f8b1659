// Holding every worker of one lane of the library's thread mediator, so a
// test can tell what was posted there before and keep back what comes
// later. Make it on the test's thread; the workers co-own what they wait
// on, so a hold that ends first leaves nothing freed behind.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "assetra/core/mediator/thread/assetra_thread_mediator.h"

namespace assetra::testing {

using Dispatch = void (AssetraThreadMediator::*)(std::function<void()>);
inline constexpr Dispatch kSimple = &AssetraThreadMediator::dispatchSimpleTask;
inline constexpr Dispatch kUtility = &AssetraThreadMediator::dispatchUtilityTask;

// Holds every worker of one lane: one task per worker, each waiting until
// released (at most a minute). Once all have started, every task posted
// to the lane before them has finished, and nothing posted later runs
// until the release.
class LaneHold {
 public:
  LaneHold(AssetraThreadMediator& threads, Dispatch dispatch) : state_(std::make_shared<State>()) {
    for (int i = 0; i < AssetraThreadMediator::kWorkersPerLane; ++i) {
      (threads.*dispatch)([state = state_] { state->Hold(); });
    }
    std::unique_lock<std::mutex> lock(state_->mutex);
    held_ = state_->cv.wait_for(lock, std::chrono::seconds(30), [&] {
      return state_->workers.size() == AssetraThreadMediator::kWorkersPerLane;
    });
  }
  ~LaneHold() { Release(); }
  LaneHold(const LaneHold&) = delete;
  LaneHold& operator=(const LaneHold&) = delete;

  // Whether every worker started its task within 30 seconds.
  bool held() const { return held_; }
  std::set<std::thread::id> Workers() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->workers;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->released = true;
    state_->cv.notify_all();
  }

 private:
  struct State {
    void Hold() {
      std::unique_lock<std::mutex> lock(mutex);
      workers.insert(std::this_thread::get_id());
      cv.notify_all();
      cv.wait_for(lock, std::chrono::minutes(1), [&] { return released; });
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::set<std::thread::id> workers;
    bool released = false;
  };
  std::shared_ptr<State> state_;
  bool held_ = false;
};

// Waits until every task posted to the lane so far has finished.
inline bool Drain(AssetraThreadMediator& threads, Dispatch dispatch) {
  LaneHold hold(threads, dispatch);
  return hold.held();
}

}  // namespace assetra::testing
