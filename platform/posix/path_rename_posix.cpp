#include "platform/path_rename.h"

#include <cerrno>
#include <cstdio>

namespace platform {

RenameResult RenamePath(const NativePath& from, const NativePath& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return RenameResult::kRenamed;
  // rename(2) gives either code for a folder with entries at the target.
  if (errno == ENOTEMPTY || errno == EEXIST) return RenameResult::kTargetNotEmpty;
  return RenameResult::kFailed;
}

}  // namespace platform
