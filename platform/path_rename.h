// Putting a finished file or folder in place in one step, so that no
// reader ever sees half of it: the work is done under a temporary name
// beside the final one, then renamed onto it. Stateless; safe from any
// thread. Failures leave LastError() (platform/file.h) set.
#pragma once

#include "platform/path.h"

namespace platform {

enum class RenameResult {
  kRenamed,
  kTargetNotEmpty,  // `to` is a folder that has entries; nothing moved
  kFailed,
};

// Renames `from` onto `to`, both on one file system. A file replaces a
// file at `to`; a folder takes the place of a missing or empty folder.
RenameResult RenamePath(const NativePath& from, const NativePath& to);

}  // namespace platform
