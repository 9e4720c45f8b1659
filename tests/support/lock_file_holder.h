// Another process's hold on a lock file: a python3 child that opens the
// file itself and takes open-file-description locks with python's own
// fcntl, one command per line. Make it on the test's main thread; the
// destructor kills the child, which releases its locks.
#pragma once

#include <string>

#include "tests/support/child_process.h"

namespace ka::testing {

class LockFileHolder {
 public:
  // Starts the child with the file open (created 0600 when missing).
  explicit LockFileHolder(const std::string& path);
  LockFileHolder(const LockFileHolder&) = delete;
  LockFileHolder& operator=(const LockFileHolder&) = delete;

  // "lock" (the whole file), "lock <start> <length>" -> "locked" or
  // "busy"; "unlock" -> "unlocked" or "failed"; "replace" (another file
  // takes the path, the old one stays open and locked) -> "replaced";
  // "close" -> "closed". ChildProcess::kNoAnswer when the child is gone
  // or silent.
  std::string Ask(const std::string& command);

  ChildProcess& process() { return child_; }

 private:
  ChildProcess child_;
};

}  // namespace ka::testing
