// Advisory byte-range locks between processes on an open File. A lock
// belongs to the open file itself (not to the process or thread): two
// File objects on one path exclude each other even in one process, and
// closing a File drops its locks. Length 0 means "to the end of the file,
// however long it gets" (the whole-file form for lock files).
// Calls on one File come from one thread at a time.
#pragma once

#include <cstdint>

#include "platform/file.h"

namespace platform {

enum class ByteLockKind { kShared, kExclusive };
enum class ByteLockResult { kLocked, kWouldBlock, kFailed };

// Takes (wait) or tries (no wait) a lock on [offset, offset + length).
// Asking for the other kind over a range this File holds converts the
// lock atomically in place: exclusive -> shared never blocks; shared ->
// exclusive may wait, and two waiters deadlock (use Upgrade below).
ByteLockResult LockBytes(const File& file, ByteLockKind kind, bool wait, uint64_t offset,
                         uint64_t length);
// Releases the range; true also when nothing was held there.
bool UnlockBytes(const File& file, uint64_t offset, uint64_t length);

// Owns one held range of a File that outlives it. Released by Unlock or
// by the destructor.
class ByteRangeLock {
 public:
  ByteRangeLock(const File& file, uint64_t offset, uint64_t length)
      : file_(file), offset_(offset), length_(length) {}
  ~ByteRangeLock() { Unlock(); }
  ByteRangeLock(const ByteRangeLock&) = delete;
  ByteRangeLock& operator=(const ByteRangeLock&) = delete;

  // Takes the lock (any held kind is replaced by `kind`).
  ByteLockResult Lock(ByteLockKind kind, bool wait);
  ByteLockResult TryLock(ByteLockKind kind) { return Lock(kind, false); }
  // Shared -> exclusive as release-then-lock, so two upgraders cannot
  // deadlock. On failure the shared lock is taken back (waiting).
  ByteLockResult Upgrade(bool wait);
  // Exclusive -> shared in one atomic step.
  bool Downgrade();
  bool Unlock();

  bool held() const { return held_; }
  ByteLockKind kind() const { return kind_; }

 private:
  const File& file_;
  const uint64_t offset_;
  const uint64_t length_;
  bool held_ = false;
  ByteLockKind kind_ = ByteLockKind::kShared;
};

}  // namespace platform
