// Child program for process-lock tests: takes a seat of its own on the
// file named on its command line (as another process would) and obeys
// lines:
//   lock | try  -> "locked", "busy" or "failed"
//   unlock      -> "unlocked" or "failed"
//   read        -> "reading" (a read mark that stays until "done")
//   done        -> "done"
//   exit
// Arguments: path block-offset.
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/process_lock.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  platform::ProcessLock lock;
  if (!lock.Open(argv[1], std::strtoull(argv[2], nullptr, 10))) return 3;
  std::cout << "ready" << std::endl;
  std::string verb;
  while (std::cin >> verb) {
    if (verb == "exit") return 0;
    if (verb == "lock" || verb == "try") {
      bool busy = false;
      const bool locked = lock.Lock(verb == "lock", &busy);
      std::cout << (locked ? "locked" : busy ? "busy" : "failed") << std::endl;
    } else if (verb == "unlock") {
      std::cout << (lock.Unlock() ? "unlocked" : "failed") << std::endl;
    } else if (verb == "read") {
      lock.BeginRead();
      std::cout << "reading" << std::endl;
    } else if (verb == "done") {
      lock.EndRead();
      std::cout << "done" << std::endl;
    }
  }
  return 0;
}
