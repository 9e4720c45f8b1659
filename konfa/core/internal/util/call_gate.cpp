#include "konfa/core/internal/util/call_gate.h"

#include <algorithm>

namespace konfa {

CallGate::Pass& CallGate::Pass::operator=(Pass&& other) noexcept {
  if (this != &other) {
    Release();
    gate_ = std::exchange(other.gate_, nullptr);
    holder_ = other.holder_;
  }
  return *this;
}

void CallGate::Pass::Release() {
  if (CallGate* gate = std::exchange(gate_, nullptr)) gate->Leave(holder_);
}

CallGate::Pass CallGate::Enter() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return Pass();
  const std::thread::id self = std::this_thread::get_id();
  holders_.push_back(self);
  return Pass(this, self);
}

void CallGate::Leave(std::thread::id holder) {
  // Notified under the lock: the closer may free the gate once it sees no
  // holder left.
  std::lock_guard<std::mutex> lock(mutex_);
  holders_.erase(std::find(holders_.begin(), holders_.end(), holder));
  left_.notify_all();
}

void CallGate::Close() {
  std::unique_lock<std::mutex> lock(mutex_);
  closed_ = true;
  left_.wait(lock, [this] { return !HeldElsewhere(); });
}

bool CallGate::HeldElsewhere() const {
  const std::thread::id self = std::this_thread::get_id();
  return std::any_of(holders_.begin(), holders_.end(),
                     [&](std::thread::id holder) { return holder != self; });
}

}  // namespace konfa
