// A signed 32-bit counter in a named 4-byte block of shared memory, one
// block per name and user, seen by every process of that user. It stays
// until the machine restarts. All changes are atomic operations on the
// shared word, so no lock is needed and a process killed mid-change holds
// nothing. One SharedCounter is used by one thread at a time; any number
// of them, in any processes, may share a block.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class SharedCounter {
 public:
  SharedCounter() = default;
  // Unmaps and closes whatever is held.
  ~SharedCounter();
  SharedCounter(const SharedCounter&) = delete;
  SharedCounter& operator=(const SharedCounter&) = delete;

  // Opens the block of `name` (a name without "/"), creating it (zeroed)
  // when `create` is set and it is missing, and gives it its 4 bytes when
  // it is shorter. A block of another user, or one that anyone but its
  // owner may use, is refused (EACCES). False on failure, LastError() set.
  // REQUIRES: nothing is open yet.
  bool Open(const std::string& name, bool create);
  // Maps the 4 bytes of the open block. False on failure, LastError() set.
  bool Map();

  // REQUIRES for the three below: Map() succeeded.
  int32_t Load() const;
  // Adds 1 (INT32_MAX wraps to INT32_MIN) and returns the new value.
  int32_t Increment();
  // Sets a value below 1 to 1 unless another process changed it meanwhile
  // (that change is kept), and returns the value it leaves.
  int32_t RaiseToOne();

 private:
  int fd_ = -1;
  int32_t* word_ = nullptr;
};

}  // namespace platform
