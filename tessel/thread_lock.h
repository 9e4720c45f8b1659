// In-process locks of the store: ThreadLock is re-entrant (public store
// operations call one another while holding it), ScopedLock holds any
// lock-like object for a scope, ThreadOnce runs a function once per
// process. All are safe from any thread.
#pragma once

#include <mutex>

namespace tessel {

class ThreadLock {
 public:
  ThreadLock() = default;
  ThreadLock(const ThreadLock&) = delete;
  ThreadLock& operator=(const ThreadLock&) = delete;

  // Kept for the store's construction order; the mutex is ready at once.
  void initialize() {}
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

  // Runs `function` exactly once per control word; callers that arrive
  // while it runs wait until it has finished.
  static void ThreadOnce(std::once_flag* once, void (*function)());

 private:
  std::recursive_mutex mutex_;
};

// Locks on construction when given a lock, unlocks at scope exit.
template <typename Lock>
class ScopedLock {
 public:
  explicit ScopedLock(Lock* lock) : lock_(lock) {
    if (lock_ != nullptr) lock_->lock();
  }
  ~ScopedLock() {
    if (lock_ != nullptr) lock_->unlock();
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  Lock* lock_;
};

}  // namespace tessel
