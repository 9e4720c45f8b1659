// A store's cross-process lock as the store takes it: InterProcessLock is
// its StoreLock, a no-op when disabled (single-process stores);
// ScopedProcessLock holds one level of it for a scope. Touched only under
// the owner's thread lock.
#pragma once

#include "tessel/store_lock.h"

namespace tessel {

class InterProcessLock {
 public:
  explicit InterProcessLock(StoreLock* lock) : lock_(lock) {}
  InterProcessLock(const InterProcessLock&) = delete;
  InterProcessLock& operator=(const InterProcessLock&) = delete;

  // False when the lock call itself failed (logged); the caller must not
  // touch the files then.
  bool lock() { return !enabled_ || lock_->lock(); }
  void unlock() {
    if (enabled_) lock_->unlock();
  }
  void setEnable(bool enabled) { enabled_ = enabled; }
  bool isEnabled() const { return enabled_; }

 private:
  StoreLock* lock_;
  bool enabled_ = false;
};

// Holds one level of an InterProcessLock for a scope, taken at once or
// later; locked() tells whether it is held.
class ScopedProcessLock {
 public:
  explicit ScopedProcessLock(InterProcessLock* lock, bool now = true) : lock_(lock) {
    if (now) this->lock();
  }
  ~ScopedProcessLock() {
    if (locked_) lock_->unlock();
  }
  ScopedProcessLock(const ScopedProcessLock&) = delete;
  ScopedProcessLock& operator=(const ScopedProcessLock&) = delete;

  // Takes the lock unless held already; false when the lock call failed.
  bool lock() {
    if (!locked_) locked_ = lock_->lock();
    return locked_;
  }
  bool locked() const { return locked_; }

 private:
  InterProcessLock* lock_;
  bool locked_ = false;
};

}  // namespace tessel
