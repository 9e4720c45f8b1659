#include "konfa/deps_impl/network_task.h"

#include <openssl/crypto.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/signal_mask.h"

namespace konfa {
namespace {

class TaskCounter {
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

// Never destroyed: the last thread counts down while the process may be
// running its exit handlers.
TaskCounter& Counter() {
  static TaskCounter* const counter = new TaskCounter;
  return *counter;
}

void RunTask(std::function<void()> body, std::shared_ptr<std::atomic<bool>> done) {
  platform::BlockBrokenPipeSignalInThisThread();
  try {
    body();
  } catch (...) {
    // A detached thread must not end the process.
  }
  body = nullptr;  // what the task captured (clients, contexts) goes first
  done->store(true);
  done.reset();
  OPENSSL_thread_stop();  // this thread's OpenSSL state, now rather than at thread exit
  Counter().Remove();
}

}  // namespace

NetworkTaskHandle::NetworkTaskHandle(std::shared_ptr<const std::atomic<bool>> done)
    : done_(std::move(done)) {}

bool NetworkTaskHandle::IsReady() const { return done_ == nullptr || done_->load(); }

NetworkTaskHandle StartNetworkTask(std::function<void()> body) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  NetworkTaskHandle handle(done);
  Counter().Add();
  try {
    std::thread(RunTask, std::move(body), std::move(done)).detach();
  } catch (...) {
    Counter().Remove();
    throw;
  }
  return handle;
}

int NetworkTasksInFlight() { return Counter().Count(); }

bool WaitForNetworkTasks(int timeout_ms) {
  return Counter().WaitIdle(std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms));
}

}  // namespace konfa
