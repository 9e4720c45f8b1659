// A result listener of every pull kind that records each outcome (code and
// "key=value" of each item) and lets a test wait for them. Safe for
// concurrent use; an optional hook runs on the reporting thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "konfa/core/konfa_interfaces.h"

namespace konfa::testing {

class PullOutcomes : public IRequestFullResultListener,
                     public IRequestBatchResultListener,
                     public IRequestSingleResultListener {
 public:
  struct Outcome {
    int code = 0;
    bool success = false;
    std::vector<std::string> items;  // "key=value", in order
  };

  void OnSuccess(int32_t code, std::vector<std::shared_ptr<KonfaData>> items) override;
  void OnFail(int32_t code) override;

  // Runs on the reporting thread, after the outcome is recorded.
  void SetHook(std::function<void(const Outcome&)> hook);
  // Whether `count` outcomes came within `timeout`.
  bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  std::vector<Outcome> Outcomes() const;
  // The codes, in order of arrival.
  std::vector<int> Codes() const;

 private:
  void Record(Outcome outcome);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Outcome> outcomes_;
  std::function<void(const Outcome&)> hook_;
};

}  // namespace konfa::testing
