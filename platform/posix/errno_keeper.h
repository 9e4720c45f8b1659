// Keeps errno of a failed call across the clean-up that follows it, so
// that LastError() still tells the first failure. For the POSIX units.
#pragma once

#include <cerrno>

namespace platform {

class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

 private:
  int saved_;
};

}  // namespace platform
