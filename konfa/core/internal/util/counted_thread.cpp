#include "konfa/core/internal/util/counted_thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace konfa {
namespace {

class ThreadCounter {
 public:
  void Add() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
  }
  void Remove() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  int Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  bool WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int count_ = 0;
};

// Never destroyed: see the header.
ThreadCounter& Counter() {
  static ThreadCounter* const counter = new ThreadCounter;
  return *counter;
}

void RunCounted(std::function<void()> body) {
  try {
    body();
  } catch (...) {
    // A detached thread must not end the process.
  }
  body = nullptr;  // what the thread captured goes before it counts down
  Counter().Remove();
}

}  // namespace

void StartCountedThread(std::function<void()> body) {
  Counter().Add();
  try {
    std::thread(RunCounted, std::move(body)).detach();
  } catch (...) {
    Counter().Remove();
    throw;
  }
}

int CountedThreadsRunning() { return Counter().Count(); }

bool WaitForCountedThreads(int timeout_ms) {
  return Counter().WaitIdle(std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms));
}

}  // namespace konfa
