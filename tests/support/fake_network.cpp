/*
 * Records each request, asks the script for an action, then holds it, throws, or delivers on the
 * calling thread or a new one. Scripted answers and the test's own Answer and Fail all reach the
 * callback through Deliver. One mutex guards the calls, script, cancel mark and thread list, and
 * neither script nor callback runs under it.
 */
#include "tests/support/fake_network.h"

#include <stdexcept>

namespace konfa::testing {

FakeNetwork::~FakeNetwork() { JoinThreads(); }

void FakeNetwork::Request(KNHostEnvironment host_environment, int kind,
                          const std::map<std::string, std::string>& headers,
                          const std::map<std::string, std::string>& extra,
                          const std::string& payload, const std::string& key,
                          std::weak_ptr<INetworkCallback> callback) {
  Call call;
  Script script;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The size before the push is the new call's position, so the first call gets index 0 and
    // GetCall finds it there.
    call = Call{calls_.size(), host_environment, kind, headers, extra, payload, key, callback};
    calls_.push_back(call);
    script = script_;
  }
  // Waiters wake before the script runs, so WaitForCalls may return while the action is still
  // undecided.
  calls_changed_.notify_all();
  const Action action = script ? script(call) : Action::Hold();
  switch (action.kind) {
    case Action::Kind::kHold:
      return;
    case Action::Kind::kThrow:
      throw std::runtime_error("network refused the request");
    case Action::Kind::kAnswer:
    case Action::Kind::kFail:
      break;
  }
  if (!action.later) {
    Deliver(call, action);
    return;
  }
  // The new thread blocks on this mutex until its handle is in threads_.
  std::lock_guard<std::mutex> lock(mutex_);
  threads_.emplace_back([this, call, action] {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A cancel after three calls sets the mark to 3, so calls 0 to 2 stay silent and call 3 is
      // answered. The mark is read once; a later cancel does not stop the delivery.
      if (call.index < dropped_below_) return;  // cancelled: never answered
    }
    Deliver(call, action);
  });
}

void FakeNetwork::Deliver(const Call& call, const Action& action) {
  const std::shared_ptr<INetworkCallback> callback = call.callback.lock();
  if (!callback) return;
  if (action.kind == Action::Kind::kFail) {
    callback->OnFail(NetworkResult(action.code, "fake failure"));
  } else {
    callback->OnSuccess(action.answer, action.key.value_or(call.key));
  }
}

void FakeNetwork::CancelRequest() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++cancels_;
  dropped_below_ = calls_.size();
}

void FakeNetwork::SetScript(Script script) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = std::move(script);
}

bool FakeNetwork::WaitForCalls(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return calls_changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

size_t FakeNetwork::CallCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_.size();
}

FakeNetwork::Call FakeNetwork::GetCall(size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // An index not yet recorded throws std::out_of_range, which Answer, Fail and LockCallback pass
  // on.
  return calls_.at(index);
}

int FakeNetwork::CancelCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancels_;
}

bool FakeNetwork::Answer(size_t index, const std::string& answer, std::optional<std::string> key) {
  const Call call = GetCall(index);
  if (call.callback.expired()) return false;
  Action action = Action::Answer(answer, false);
  action.key = std::move(key);
  Deliver(call, action);
  return true;
}

bool FakeNetwork::Fail(size_t index, int code) {
  const Call call = GetCall(index);
  if (call.callback.expired()) return false;
  Deliver(call, Action::Fail(code, false));
  return true;
}

std::shared_ptr<INetworkCallback> FakeNetwork::LockCallback(size_t index) const {
  return GetCall(index).callback.lock();
}

void FakeNetwork::JoinThreads() {
  // Threads are joined without the lock, because they need it themselves. The list is checked
  // again since an answered callback may have made a request that started another thread.
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      threads.swap(threads_);
    }
    if (threads.empty()) return;
    for (auto& thread : threads) thread.join();
  }
}

}  // namespace konfa::testing
