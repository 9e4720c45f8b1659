// An INetworkCallback for the network tests: keeps every answer and lets
// the test wait for them. Optional hooks run inside OnSuccess.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "konfa/core/konfa_interfaces.h"

namespace konfa::testing {

class RecordingCallback : public INetworkCallback {
 public:
  struct Answer {
    bool success = false;
    std::string body;  // OnSuccess
    std::string key;   // OnSuccess
    int code = 0;      // OnFail
    std::string message;
  };

  void OnSuccess(std::string response, std::string key) override {
    Add(Answer{true, std::move(response), std::move(key), 0, ""});
    if (on_success) on_success();
  }
  void OnFail(NetworkResult result) override {
    Add(Answer{false, "", "", result.code, result.message});
  }

  bool WaitForAnswers(size_t count, std::chrono::seconds timeout = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return answers_.size() >= count; });
  }
  std::vector<Answer> Answers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
  }

  std::function<void()> on_success;  // set before the request

 private:
  void Add(Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(std::move(answer));
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Answer> answers_;
};

}  // namespace konfa::testing
