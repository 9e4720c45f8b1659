/*
 * Looks up the effective user's password entry, growing the buffer while getpwuid_r reports it too
 * small.
 */
#include "platform/user_home.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

std::string UserHomeDirectory() {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
  while (true) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    // Doubling stops once the buffer reaches 1 MiB; ERANGE then ends in the empty result.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return std::string();
    // pw_dir points into buffer, so the text is copied out before that goes.
    return std::string(found->pw_dir);
  }
}

}  // namespace platform
