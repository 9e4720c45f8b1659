// What the blocks handed to a step, a chain or a load task reported: each
// progress value, and each completion with its thread. The blocks co-own
// the record, so one that runs late touches nothing freed. Safe for
// concurrent use.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/load_manager/assetra_res_load_task.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/processor/assetra_processor_protocol.h"

namespace assetra::testing {

template <typename Completion>
class BlockRecorder {
 public:
  std::function<void(float)> progressBlock() const {
    return [state = state_](float value) {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->progress.push_back(value);
      state->cv.notify_all();
    };
  }

  bool waitCompleted(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->cv.wait_for(lock, timeout, [&] { return !state_->completions.empty(); });
  }
  // Waits for at least `count` progress values.
  bool waitProgress(size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->cv.wait_for(lock, timeout, [&] { return state_->progress.size() >= count; });
  }
  std::vector<float> progress() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->progress;
  }
  std::vector<Completion> completions() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->completions;
  }
  size_t count() const { return completions().size(); }
  // The one completion; fails the test when there is not exactly one.
  Completion only() const {
    const std::vector<Completion> all = completions();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Completion{} : all.front();
  }
  // The latest completion, or an empty one before any.
  Completion last() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->completions.empty() ? Completion{} : state_->completions.back();
  }

 protected:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<float> progress;
    std::vector<Completion> completions;

    void add(Completion completion) {
      std::lock_guard<std::mutex> lock(mutex);
      completions.push_back(std::move(completion));
      cv.notify_all();
    }
  };
  const std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct StepCompletion {
  bool success = false;
  std::shared_ptr<AssetraError> error;
  std::shared_ptr<AssetraProcessorParam> param;
  std::thread::id thread;
};

// A step's or a chain's blocks.
class StepRecorder : public BlockRecorder<StepCompletion> {
 public:
  using Completion = StepCompletion;
  AssetraProcessorCompletionBlock completionBlock() const {
    return [state = state_](bool success, std::shared_ptr<AssetraError> error,
                            std::shared_ptr<AssetraProcessorParam> param) {
      state->add({success, std::move(error), std::move(param), std::this_thread::get_id()});
    };
  }

  // Of the latest completion (false and nulls before any).
  bool success() const { return last().success; }
  std::shared_ptr<AssetraError> error() const { return last().error; }
  std::shared_ptr<AssetraProcessorParam> param() const { return last().param; }
  std::thread::id thread() const { return last().thread; }
  // "" without an error, else "<code> <description>".
  std::string errorText() const {
    const std::shared_ptr<AssetraError> error = this->error();
    return error ? std::to_string(error->code()) + " " + error->localizedDescription() : "";
  }
};

struct LoadCompletion {
  std::shared_ptr<AssetraConfigItem> config;
  std::shared_ptr<AssetraError> error;
  std::thread::id thread;
};

// One caller's blocks of a load task.
class LoadRecorder : public BlockRecorder<LoadCompletion> {
 public:
  using Completion = LoadCompletion;
  AssetraLoadTaskCompletedBlock completedBlock() const {
    return [state = state_](std::shared_ptr<AssetraConfigItem> config,
                            std::shared_ptr<AssetraError> error) {
      state->add({std::move(config), std::move(error), std::this_thread::get_id()});
    };
  }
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
