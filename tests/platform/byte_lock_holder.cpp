// Child program for lock tests: opens the file named on its command line
// itself (its own open file, as another process would) and obeys lines:
//   lock S|X | try S|X  -> "locked" or "busy" (or "failed")
//   unlock              -> "unlocked"
//   exit
// Arguments: path offset length.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/byte_lock.h"
#include "platform/file.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  platform::File file;
  if (!file.Open(argv[1])) return 3;
  const uint64_t offset = std::strtoull(argv[2], nullptr, 10);
  const uint64_t length = std::strtoull(argv[3], nullptr, 10);
  std::cout << "ready" << std::endl;
  std::string verb, kind;
  while (std::cin >> verb) {
    if (verb == "exit") return 0;
    if (verb == "unlock") {
      std::cout << (platform::UnlockBytes(file, offset, length) ? "unlocked" : "failed")
                << std::endl;
      continue;
    }
    std::cin >> kind;
    const auto k = kind == "X" ? platform::ByteLockKind::kExclusive : platform::ByteLockKind::kShared;
    switch (platform::LockBytes(file, k, verb == "lock", offset, length)) {
      case platform::ByteLockResult::kLocked:
        std::cout << "locked" << std::endl;
        break;
      case platform::ByteLockResult::kWouldBlock:
        std::cout << "busy" << std::endl;
        break;
      case platform::ByteLockResult::kFailed:
        std::cout << "failed" << std::endl;
        break;
    }
  }
  return 0;
}
