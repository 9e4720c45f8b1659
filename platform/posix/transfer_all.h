// The retry loop of the POSIX read and write calls, shared by the file
// units of this folder: a call is repeated after EINTR and until every
// byte has moved. Internal to platform/posix.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>

namespace platform::posix {

// Runs `step(done, left)` (a read or write of at most `left` bytes, the
// first `done` already moved) until `length` bytes have moved. 0 bytes
// moved is an error (EIO: a read past the end, or a device that takes
// nothing); errno holds the failed call's error.
template <typename Step>
bool TransferAll(Step step, uint64_t length) {
  uint64_t done = 0;
  while (done < length) {
    const ssize_t n = step(done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace platform::posix
