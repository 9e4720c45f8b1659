// CallGate: lets calls out of the configuration client (into host
// listeners and callbacks) pass until it is closed, and lets the closer
// wait for the calls still running on other threads. Once Close returns,
// no call that passed this gate runs on another thread and none passes
// again. A call on the closing thread itself is not waited for, so a
// callback may close the gate it runs behind.
//
// Thread-safe. Its mutex is a leaf: nothing else is taken under it and it
// is never held while a call runs.
// REQUIRES: whoever calls Close holds no lock that a call behind the gate
// takes, and the gate outlives every pass.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace konfa {

class CallGate {
 public:
  // One call let through: counted from Enter until the pass goes.
  class Pass {
   public:
    Pass() = default;
    Pass(Pass&& other) noexcept
        : gate_(std::exchange(other.gate_, nullptr)), holder_(other.holder_) {}
    Pass& operator=(Pass&& other) noexcept;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass() { Release(); }

    // False when the gate was closed: the call must not be made.
    explicit operator bool() const { return gate_ != nullptr; }

   private:
    friend class CallGate;
    Pass(CallGate* gate, std::thread::id holder) : gate_(gate), holder_(holder) {}
    void Release();

    CallGate* gate_ = nullptr;
    std::thread::id holder_;
  };

  CallGate() = default;
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;

  // A pass for one call on this thread, or an empty one once closed.
  Pass Enter();
  // Refuses every later Enter, then waits until no pass is held on another
  // thread. Safe to call again.
  void Close();

 private:
  void Leave(std::thread::id holder);
  bool HeldElsewhere() const;

  mutable std::mutex mutex_;
  std::condition_variable left_;
  // One element per pass held, naming its thread.
  std::vector<std::thread::id> holders_;
  bool closed_ = false;
};

}  // namespace konfa
