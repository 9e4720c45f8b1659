/*
 * Reads a path's type and modification time, and creates a directory together with its missing
 * parents, outermost first. Creation tries mkdir before looking, so a directory that another
 * process makes meanwhile counts as success.
 */
#include "platform/file_status.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <system_error>

namespace platform {

bool QueryFileStatus(const std::string& path, FileStatus* out) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  out->is_directory = S_ISDIR(st.st_mode);
  out->is_regular = S_ISREG(st.st_mode);
  // Whole seconds only; the fraction is dropped.
  out->modify_time = static_cast<int64_t>(st.st_mtim.tv_sec);
  return true;
}

namespace {

bool MakeOne(const std::string& path, int* error_number) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  // The stat below may overwrite errno, so mkdir's own code is saved first.
  const int saved = errno;
  struct stat st {};
  // Lost a race with another creator, or the directory was there already.
  if (saved == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  *error_number = (saved == EEXIST) ? ENOTDIR : saved;
  return false;
}

}  // namespace

bool MakeDirectories(const std::string& path, std::string* error) {
  int error_number = 0;
  if (path.empty()) {
    error_number = ENOENT;
  } else {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return true;
      error_number = ENOTDIR;
    } else {
      // Every prefix that ends just before a separator, then the whole path.
      for (size_t pos = path.find('/', 1); error_number == 0; pos = path.find('/', pos + 1)) {
        const std::string prefix = path.substr(0, pos);
        // Repeated separators add no level: "/a//b" yields "/a", then "/a/", which is skipped,
        // then the whole path, for which pos is npos.
        if (pos != std::string::npos && (prefix.empty() || prefix.back() == '/')) continue;
        if (!MakeOne(prefix, &error_number)) break;
        if (pos == std::string::npos) return true;
      }
    }
  }
  if (error != nullptr) *error = std::error_code(error_number, std::generic_category()).message();
  return false;
}

}  // namespace platform
