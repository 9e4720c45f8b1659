// An exclusive lock shared by the processes that open one file, kept in a
// small block of the file's first page: taken and released with no
// system call while nobody else wants it. Beside it, read marks let
// readers of the file's mappings go without the lock and still keep a
// holder from cutting the file under them.
//
// Each ProcessLock is a seat: an open file of its own that holds a
// byte-range lock on its seat's byte (file bytes 1 to kSeats) for as long
// as it is open. The lock and the marks belong to the seat, not to a
// thread: any thread may release what another took. A seat whose byte is
// free has no live holder, so a lock or mark it left behind (its process
// died) is taken over or cleared by the next seat that meets it, as the
// system drops a dead process's byte-range locks. Byte 0 is left to the
// file's other users.
//
// One ProcessLock is used by one thread at a time; any number of them,
// in any processes, may share a file.
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "platform/mapping.h"
#include "platform/path.h"

namespace platform {

class ProcessLock {
 public:
  static constexpr uint32_t kSeats = 248;
  // The block: the lock word, 4 bytes unused, one mark per seat.
  static constexpr uint64_t kBlockSize = 8 + kSeats;

  ProcessLock() = default;
  ~ProcessLock();
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  // Opens `path`, which must be at least a page long, and takes a free
  // seat; the block sits at `blockOffset` (4-aligned, inside the first
  // page). False with LastError() set; EBUSY when every seat is taken.
  bool Open(const NativePath& path, uint64_t blockOffset);
  bool IsOpen() const { return mapping_.IsMapped(); }

  // Waits for the lock (`wait`), or tries once. False when it is not
  // held: *busy tells another holder apart from an error (LastError()).
  // REQUIRES: Open succeeded; this seat does not hold it.
  bool Lock(bool wait = true, bool* busy = nullptr);
  // False when this seat did not hold it.
  bool Unlock();

  // Between BeginRead and EndRead this seat reads the file's mappings
  // without the lock. BeginRead orders its mark before every load that
  // follows it (a full barrier).
  void BeginRead();
  void EndRead();
  // Waits until no other seat is between BeginRead and EndRead. A reader
  // that begins later sees every store made before the call that was
  // sequentially consistent (as the holder's word that turns readers
  // away must be).
  // REQUIRES: this seat holds the lock.
  void WaitForReaders();
  // Orders the loads before it before the loads after it: for a reader
  // that checks again, after reading, what it checked before.
  static void OrderLoads();

 private:
  uint32_t* word() const;
  uint8_t* mark(uint32_t seat) const;
  // Whether `seat`'s byte is free; then it is held by this seat until
  // ReleaseSeatByte, so no process can take that seat meanwhile.
  bool SeatIsEmpty(uint32_t seat);
  void ReleaseSeatByte(uint32_t seat);
  // The lock word `seen` names a seat with no live holder: makes it this
  // seat's. False when the word changed or its seat is alive.
  bool TakeOver(uint32_t seen);

  File file_;
  Mapping mapping_;
  uint64_t block_offset_ = 0;
  uint32_t seat_ = 0;
};

}  // namespace platform
