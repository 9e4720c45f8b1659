// Cross-process locks: a HoldCounter counts one process's shared and
// exclusive holds on a lock between processes and takes or releases it
// only when the count leaves or reaches zero. MetaFileLock does so with a
// byte-range lock on byte 0 of one file (a file's growth lock; the store
// itself uses StoreLock); InterProcessLock is one kind of hold over a
// counter, a no-op when disabled (single-process stores);
// ScopedProcessLock holds one for a scope. The counts are touched only
// under the owner's thread lock.
#pragma once

#include <cstddef>

#include "platform/file.h"

namespace tessel {

enum LockType {
  SharedLockType = 0,
  ExclusiveLockType = 1,
};

class HoldCounter {
 public:
  virtual ~HoldCounter() = default;
  // `wait` false tries once; *tryAgain tells a held-elsewhere lock apart
  // from an error.
  virtual bool lock(LockType type, bool wait = true, bool* tryAgain = nullptr) = 0;
  virtual bool unlock(LockType type) = 0;
};

class MetaFileLock : public HoldCounter {
 public:
  // `file` is the File object whose current descriptor carries the lock;
  // it may be closed and reopened meanwhile (the lock always uses what is
  // open now). The File must outlive this object.
  explicit MetaFileLock(const platform::File* file) : file_(file) {}
  MetaFileLock(const MetaFileLock&) = delete;
  MetaFileLock& operator=(const MetaFileLock&) = delete;

  bool lock(LockType type, bool wait = true, bool* tryAgain = nullptr) override;
  bool unlock(LockType type) override;

  size_t sharedCount() const { return shared_count_; }
  size_t exclusiveCount() const { return exclusive_count_; }

 private:
  bool platformLock(LockType type, bool wait, bool unlockFirst, bool* tryAgain);
  bool platformUnLock(bool unlockToShared);

  const platform::File* file_;
  size_t shared_count_ = 0;
  size_t exclusive_count_ = 0;
};

// Holds one level of `type` on a MetaFileLock for a scope.
class ScopedFileLock {
 public:
  ScopedFileLock(MetaFileLock* fileLock, LockType type)
      : file_lock_(fileLock), type_(type), locked_(fileLock->lock(type)) {}
  ~ScopedFileLock() {
    if (locked_) file_lock_->unlock(type_);
  }
  ScopedFileLock(const ScopedFileLock&) = delete;
  ScopedFileLock& operator=(const ScopedFileLock&) = delete;

  bool locked() const { return locked_; }

 private:
  MetaFileLock* file_lock_;
  const LockType type_;
  const bool locked_;
};

class InterProcessLock {
 public:
  InterProcessLock(HoldCounter* fileLock, LockType type) : file_lock_(fileLock), type_(type) {}
  InterProcessLock(const InterProcessLock&) = delete;
  InterProcessLock& operator=(const InterProcessLock&) = delete;

  // False when the lock call itself failed (logged); the caller must not
  // touch the files then.
  bool lock() { return !enabled_ || file_lock_->lock(type_); }
  bool try_lock() {
    if (!enabled_) return true;
    return file_lock_->lock(type_, false);
  }
  void unlock() {
    if (enabled_) file_lock_->unlock(type_);
  }
  void setEnable(bool enabled) { enabled_ = enabled; }
  bool isEnabled() const { return enabled_; }

 private:
  HoldCounter* file_lock_;
  const LockType type_;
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
