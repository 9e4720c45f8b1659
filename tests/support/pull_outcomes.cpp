/*
 * Turns listener callbacks into a list of outcomes that tests can wait on. Both callbacks build an
 * Outcome and hand it to Record, which stores it under the mutex, wakes waiters and then runs the
 * hook. Readers receive copies of the list.
 */
#include "tests/support/pull_outcomes.h"

namespace konfa::testing {

void PullOutcomes::OnSuccess(int32_t code, std::vector<std::shared_ptr<KonfaData>> items) {
  Outcome outcome;
  outcome.code = code;
  outcome.success = true;
  for (const auto& item : items) outcome.items.push_back(item->key + "=" + item->config_value);
  Record(std::move(outcome));
}

void PullOutcomes::OnFail(int32_t code) {
  Outcome outcome;
  outcome.code = code;
  Record(std::move(outcome));
}

void PullOutcomes::Record(Outcome outcome) {
  std::function<void(const Outcome&)> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outcomes_.push_back(outcome);
    // Copied here and called only after the lock is released, so a hook may itself call Outcomes()
    // or SetHook() without deadlocking.
    hook = hook_;
  }
  changed_.notify_all();
  if (hook) hook(outcome);
}

void PullOutcomes::SetHook(std::function<void(const Outcome&)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  hook_ = std::move(hook);
}

bool PullOutcomes::WaitFor(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counts everything since construction, so outcomes that arrived before this call satisfy it at
  // once.
  return changed_.wait_for(lock, timeout, [&] { return outcomes_.size() >= count; });
}

std::vector<PullOutcomes::Outcome> PullOutcomes::Outcomes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outcomes_;
}

std::vector<int> PullOutcomes::Codes() const {
  std::vector<int> codes;
  for (const Outcome& outcome : Outcomes()) codes.push_back(outcome.code);
  return codes;
}

}  // namespace konfa::testing
