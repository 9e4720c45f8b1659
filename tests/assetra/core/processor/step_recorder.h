// What a step (or a chain) reported through the blocks it was handed: each
// progress value, and each completion with its thread. The blocks co-own
// the record, so one that runs late touches nothing freed. Safe for
// concurrent use.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "assetra/core/model/assetra_error.h"
#include "assetra/core/processor/assetra_processor_protocol.h"

namespace assetra::testing {

class StepRecorder {
 public:
  struct Completion {
    bool success;
    std::shared_ptr<AssetraError> error;
    std::shared_ptr<AssetraProcessorParam> param;
    std::thread::id thread;
  };

  AssetraProcessorProgressBlock progressBlock() const {
    return [state = state_](float value) {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->progress.push_back(value);
    };
  }
  AssetraProcessorCompletionBlock completionBlock() const {
    return [state = state_](bool success, std::shared_ptr<AssetraError> error,
                            std::shared_ptr<AssetraProcessorParam> param) {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->completions.push_back(
          {success, std::move(error), std::move(param), std::this_thread::get_id()});
      state->cv.notify_all();
    };
  }

  bool waitCompleted(std::chrono::seconds timeout = std::chrono::seconds(30)) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->cv.wait_for(lock, timeout, [&] { return !state_->completions.empty(); });
  }
  std::vector<float> progress() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->progress;
  }
  std::vector<Completion> completions() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->completions;
  }
  // The one completion; fails the test when there is not exactly one.
  Completion only() const {
    const std::vector<Completion> all = completions();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Completion{false, nullptr, nullptr, {}} : all.front();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<float> progress;
    std::vector<Completion> completions;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// An error of "AssetraErrorDomain" with the code and, under "message",
// the text (any text when `text` is null).
inline ::testing::AssertionResult IsAssetraError(const std::shared_ptr<AssetraError>& error,
                                                 int code, const char* text = nullptr) {
  if (!error) return ::testing::AssertionFailure() << "no error";
  const auto info = error->userInfo();
  const auto message = info.find("message");
  if (error->domain() != "AssetraErrorDomain" || error->code() != code ||
      (text != nullptr && (message == info.end() || message->second != text))) {
    return ::testing::AssertionFailure() << "error " << error->domain() << " " << error->code()
                                         << " " << error->localizedDescription();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace assetra::testing
