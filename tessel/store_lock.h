// The cross-process lock of one multi-process store, kept in the first
// page of its meta file past the meta record: one platform::ProcessLock
// seat, held while this process has any hold on the store, for reading
// or writing alike (reads of a store that nobody changed take none, see
// Tessel::readUnlocked). The seat is taken at the first lock. It also
// carries the read marks of those lock-free reads. Called only under the
// store's ThreadLock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/process_lock.h"

namespace tessel {

class StoreLock {
 public:
  // Where the lock lives in the meta file's first page.
  static constexpr uint64_t kBlockOffset = 2048;

  explicit StoreLock(const std::string& metaPath) : path_(metaPath) {}
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  // One more level; waits for other processes. A failed lock is logged;
  // the caller must not touch the files then.
  bool lock();
  bool unlock();
  bool held() const { return holds_ > 0; }

  // Marks this process as reading the store's mappings without the lock
  // until endRead; false (no mark) before the seat is open.
  bool beginRead();
  void endRead();
  // Waits until no other process is between beginRead and endRead; those
  // that begin later see every change made before.
  // REQUIRES: held().
  void waitForReaders();

 private:
  const std::string path_;
  platform::ProcessLock lock_;
  size_t holds_ = 0;
};

// One read mark for a scope, when it can be had.
class ScopedReadMark {
 public:
  explicit ScopedReadMark(StoreLock* lock) : lock_(lock), marked_(lock->beginRead()) {}
  ~ScopedReadMark() {
    if (marked_) lock_->endRead();
  }
  ScopedReadMark(const ScopedReadMark&) = delete;
  ScopedReadMark& operator=(const ScopedReadMark&) = delete;

  bool marked() const { return marked_; }

 private:
  StoreLock* lock_;
  const bool marked_;
};

}  // namespace tessel
