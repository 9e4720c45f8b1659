// Condition waits with generous time-outs for threaded tests: an event
// that is set once, and a counter that tests wait on until it reaches a
// value. Safe for concurrent use.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ka::testing {

inline constexpr std::chrono::seconds kLongWait{20};

class Event {
 public:
  // Notifies under the lock: a waiter may destroy the event as soon as
  // it sees the change.
  void Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  bool IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
  }
  // True when set within the time-out.
  bool Wait(std::chrono::milliseconds timeout = kLongWait) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return set_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

class Counter {
 public:
  // Returns the new value.
  int Add(int delta = 1) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ += delta;
    changed_.notify_all();
    return value_;
  }
  int Value() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  // True when the value reaches at least `target` within the time-out.
  bool WaitFor(int target, std::chrono::milliseconds timeout = kLongWait) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return value_ >= target; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int value_ = 0;
};

}  // namespace ka::testing
