// Keeps errno of a failed call across the clean-up that follows it, so
// that LastError() still tells the first failure. Internal to
// platform/posix.
#pragma once

#include <cerrno>

namespace platform::posix {

class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

 private:
  int saved_;
};

}  // namespace platform::posix
