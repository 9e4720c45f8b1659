#include "konfa/deps_impl/active_http_call.h"

#include <httplib.h>

#include <chrono>
#include <utility>

#include "konfa/deps_impl/network_task.h"

namespace konfa {
namespace {

// How often a stop is repeated while the request has not returned.
constexpr int kStopRetryMs = 50;

}  // namespace

ActiveHttpCall::ActiveHttpCall(std::shared_ptr<httplib::Client> client)
    : client_(std::move(client)) {}

void ActiveHttpCall::Finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  finished_cv_.notify_all();
}

bool ActiveHttpCall::WaitFinished(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return finished_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                               [this] { return finished_; });
}

void ActiveHttpCall::StopInBackground() {
  StartNetworkTask([self = shared_from_this()] {
    // A stop that lands before the request has its socket is lost, so it
    // is repeated until the request returns (at the latest at its own
    // timeouts).
    do {
      self->client_->stop();
    } while (!self->WaitFinished(kStopRetryMs));
  });
}

}  // namespace konfa
