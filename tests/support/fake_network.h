// A scriptable INetwork for tests of the request manager, the core and the
// layers above. Every Request is recorded; a script chosen by the test
// decides what happens to it: held until the test answers, answered or
// failed inside Request or later on a thread of its own, or Request
// throws. CancelRequest drops what is held or still to come, as the
// default network does (no callback), while the test can still deliver a
// late answer to any recorded request. Thread-safe; the destructor joins
// its answer threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "konfa/core/konfa_interfaces.h"

namespace konfa::testing {

class FakeNetwork : public INetwork {
 public:
  struct Call {
    size_t index = 0;
    KNHostEnvironment host_environment = KN_HOST_ENV_PRODUCTION;
    int kind = 0;
    std::map<std::string, std::string> headers;
    std::map<std::string, std::string> extra;
    std::string payload;
    std::string key;
    std::weak_ptr<INetworkCallback> callback;
  };

  struct Action {
    enum class Kind { kHold, kAnswer, kFail, kThrow };
    Kind kind = Kind::kHold;
    bool later = false;  // on a thread of its own, else inside Request
    std::string answer;
    std::optional<std::string> key;  // answer with this key, not the call's
    int code = 0;

    static Action Hold() { return {}; }
    static Action Answer(std::string answer, bool later) {
      Action action;
      action.kind = Kind::kAnswer;
      action.answer = std::move(answer);
      action.later = later;
      return action;
    }
    static Action Fail(int code, bool later) {
      Action action;
      action.kind = Kind::kFail;
      action.code = code;
      action.later = later;
      return action;
    }
    static Action Throw() {
      Action action;
      action.kind = Kind::kThrow;
      return action;
    }
    Action WithKey(std::string other_key) && {
      key = std::move(other_key);
      return std::move(*this);
    }
  };
  using Script = std::function<Action(const Call&)>;

  ~FakeNetwork() override;

  void Request(KNHostEnvironment host_environment, int kind,
               const std::map<std::string, std::string>& headers,
               const std::map<std::string, std::string>& extra, const std::string& payload,
               const std::string& key, std::weak_ptr<INetworkCallback> callback) override;
  void ReportRequest(KNHostEnvironment, int, const std::map<std::string, std::string>&,
                     const std::map<std::string, std::string>&, const std::string&,
                     std::weak_ptr<INetworkCallback>) override {}
  std::string GetBaseUrl(KNHostEnvironment) override { return "https://127.0.0.1"; }
  void CancelRequest() override;

  // The default script holds every request.
  void SetScript(Script script);

  bool WaitForCalls(size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  size_t CallCount() const;
  Call GetCall(size_t index) const;
  int CancelCount() const;

  // Delivers to recorded call `index` on this thread, cancelled or not;
  // false when its callback is gone.
  bool Answer(size_t index, const std::string& answer,
              std::optional<std::string> key = std::nullopt);
  bool Fail(size_t index, int code);
  // The call's callback, locked now (a network still holding an old
  // request in hand), or empty.
  std::shared_ptr<INetworkCallback> LockCallback(size_t index) const;

  // Waits for every answer thread started so far.
  void JoinThreads();

 private:
  void Deliver(const Call& call, const Action& action);

  mutable std::mutex mutex_;
  mutable std::condition_variable calls_changed_;
  Script script_;
  std::vector<Call> calls_;
  size_t dropped_below_ = 0;  // calls before this index were cancelled
  int cancels_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace konfa::testing
