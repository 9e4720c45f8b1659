#include "platform/byte_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Open-file-description locks: owned by the open file, not the process,
// so they exclude other Files of the same process too, and survive no
// close of their own File.
bool SetLock(int fd, short type, bool wait, uint64_t offset, uint64_t length) {
  struct flock request;
  std::memset(&request, 0, sizeof(request));  // l_pid must be 0
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = static_cast<off_t>(offset);
  request.l_len = static_cast<off_t>(length);
  int rc;
  do {
    rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &request);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace

ByteLockResult LockBytes(const File& file, ByteLockKind kind, bool wait, uint64_t offset,
                         uint64_t length) {
  const short type = kind == ByteLockKind::kExclusive ? F_WRLCK : F_RDLCK;
  if (SetLock(file.Descriptor(), type, wait, offset, length)) return ByteLockResult::kLocked;
  if (!wait && (errno == EAGAIN || errno == EACCES)) return ByteLockResult::kWouldBlock;
  return ByteLockResult::kFailed;
}

bool UnlockBytes(const File& file, uint64_t offset, uint64_t length) {
  return SetLock(file.Descriptor(), F_UNLCK, false, offset, length);
}

ByteLockResult ByteRangeLock::Lock(ByteLockKind kind, bool wait) {
  const ByteLockResult result = LockBytes(file_, kind, wait, offset_, length_);
  if (result == ByteLockResult::kLocked) {
    held_ = true;
    kind_ = kind;
  }
  return result;
}

ByteLockResult ByteRangeLock::Upgrade(bool wait) {
  if (held_ && kind_ == ByteLockKind::kExclusive) return ByteLockResult::kLocked;
  const bool was_shared = held_;
  if (was_shared) {
    UnlockBytes(file_, offset_, length_);
    held_ = false;
  }
  const ByteLockResult result = Lock(ByteLockKind::kExclusive, wait);
  if (result != ByteLockResult::kLocked && was_shared) Lock(ByteLockKind::kShared, true);
  return result;
}

bool ByteRangeLock::Downgrade() {
  if (!held_) return false;
  return Lock(ByteLockKind::kShared, true) == ByteLockResult::kLocked;
}

bool ByteRangeLock::Unlock() {
  if (!held_) return true;
  held_ = false;
  return UnlockBytes(file_, offset_, length_);
}

}  // namespace platform
