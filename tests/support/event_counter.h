// Counts events that other threads report, so a test can wait for them
// with a condition wait and a generous timeout instead of sleeping.
// Safe for concurrent use.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ka::testing {

class EventCounter {
 public:
  // Notifies under the lock: a waiter may destroy the counter as soon as
  // it sees the count.
  void Add() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    cv_.notify_all();
  }

  int Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

  // Whether at least `n` events came within `timeout`.
  bool WaitFor(int n, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return count_ >= n; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  int count_ = 0;
};

}  // namespace ka::testing
