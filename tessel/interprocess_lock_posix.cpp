#include "tessel/interprocess_lock.h"

#include "platform/byte_lock.h"
#include "tessel/tessel_log.h"

namespace tessel {

namespace {

constexpr uint64_t kLockOffset = 0;
constexpr uint64_t kLockLength = 1;

}  // namespace

bool MetaFileLock::lock(LockType type, bool wait, bool* tryAgain) {
  if (!file_->IsOpen()) {
    if (tryAgain != nullptr) *tryAgain = false;
    TesselError("fail to lock: the file is not open");
    return false;
  }
  bool unlockFirst = false;
  if (type == ExclusiveLockType) {
    if (exclusive_count_ > 0) {
      exclusive_count_++;
      return true;
    }
    // Held shared already: trade it up.
    unlockFirst = shared_count_ > 0;
  } else {
    if (shared_count_ > 0 || exclusive_count_ > 0) {
      // An exclusive hold covers reading.
      shared_count_++;
      return true;
    }
  }
  if (!platformLock(type, wait, unlockFirst, tryAgain)) return false;
  if (type == ExclusiveLockType) {
    exclusive_count_++;
  } else {
    shared_count_++;
  }
  return true;
}

bool MetaFileLock::unlock(LockType type) {
  if (!file_->IsOpen()) return false;
  if (type == ExclusiveLockType) {
    if (exclusive_count_ == 0) return false;
    // The count drops even when the OS call fails: a stuck count would
    // make every later lock of this process skip the file.
    const bool released = exclusive_count_ > 1 || platformUnLock(shared_count_ > 0);
    exclusive_count_--;
    return released;
  }
  if (shared_count_ == 0) return false;
  const bool released = shared_count_ > 1 || exclusive_count_ > 0 || platformUnLock(false);
  shared_count_--;
  return released;
}

bool MetaFileLock::platformLock(LockType type, bool wait, bool unlockFirst, bool* tryAgain) {
  const int fd = file_->Descriptor();
  // The kernel has no deadlock detection for these locks: a shared hold
  // is released before waiting for the exclusive one, never converted.
  if (unlockFirst && !platform::UnlockBytes(*file_, kLockOffset, kLockLength)) {
    TesselError("fail to try unlock first fd=%d, error:%d", fd, platform::LastError());
  }
  const platform::ByteLockKind kind =
      type == ExclusiveLockType ? platform::ByteLockKind::kExclusive : platform::ByteLockKind::kShared;
  const platform::ByteLockResult result =
      platform::LockBytes(*file_, kind, wait, kLockOffset, kLockLength);
  if (result == platform::ByteLockResult::kLocked) return true;
  const int error = platform::LastError();
  if (tryAgain != nullptr) *tryAgain = result == platform::ByteLockResult::kWouldBlock;
  if (wait) TesselError("fail to lock fd=%d, error:%d", fd, error);
  if (unlockFirst &&
      platform::LockBytes(*file_, platform::ByteLockKind::kShared, true, kLockOffset, kLockLength) !=
          platform::ByteLockResult::kLocked) {
    TesselError("fail to recover shared-lock fd=%d, error:%d", fd, platform::LastError());
  }
  return false;
}

bool MetaFileLock::platformUnLock(bool unlockToShared) {
  if (unlockToShared) {
    // One read-lock call converts the held write lock in place; unlocking
    // afterwards would drop the shared hold too.
    if (platform::LockBytes(*file_, platform::ByteLockKind::kShared, true, kLockOffset,
                            kLockLength) != platform::ByteLockResult::kLocked) {
      TesselError("fail to roll back to shared-lock, error:%d", platform::LastError());
      return false;
    }
    return true;
  }
  if (!platform::UnlockBytes(*file_, kLockOffset, kLockLength)) {
    TesselError("fail to unlock fd=%d, error:%d", file_->Descriptor(), platform::LastError());
    return false;
  }
  return true;
}

}  // namespace tessel
