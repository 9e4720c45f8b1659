#include "konfa/deps_impl/network_task.h"

#include <openssl/crypto.h>

#include <utility>

#include "konfa/core/internal/util/counted_thread.h"
#include "platform/signal_mask.h"

namespace konfa {
namespace {

void RunTask(std::function<void()>& body, std::shared_ptr<std::atomic<bool>>& done) {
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
}

}  // namespace

NetworkTaskHandle::NetworkTaskHandle(std::shared_ptr<const std::atomic<bool>> done)
    : done_(std::move(done)) {}

bool NetworkTaskHandle::IsReady() const { return done_ == nullptr || done_->load(); }

NetworkTaskHandle StartNetworkTask(std::function<void()> body) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  NetworkTaskHandle handle(done);
  StartCountedThread([body = std::move(body), done = std::move(done)]() mutable {
    RunTask(body, done);
  });
  return handle;
}

int NetworkTasksInFlight() { return CountedThreadsRunning(); }

bool WaitForNetworkTasks(int timeout_ms) { return WaitForCountedThreads(timeout_ms); }

}  // namespace konfa
