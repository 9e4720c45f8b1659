#include "assetra/core/local/assetra_lock_group_guard.h"

#include "assetra/core/assetra_constants.h"
#include "assetra/core/util/assetra_multi_process_file_operate_synchronizer.h"
#include "platform/path.h"

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Where the last component of the path begins.
size_t nameStart(const std::string& path) {
  const size_t separator = path.rfind(platform::kPathSeparator);
  return separator == std::string::npos ? 0 : separator + 1;
}

// "folder/V.ext" -> "folder/V"; a package name without "." is its own group.
std::string groupOfPackage(const std::string& package) {
  const size_t dot = package.rfind('.');
  if (dot == std::string::npos || dot < nameStart(package)) return package;
  return package.substr(0, dot);
}

}  // namespace

AssetraLockGroupGuard::AssetraLockGroupGuard(const std::unordered_set<std::string>& paths) {
  const std::string suffix = assetra_constants::kLockSuffix;
  for (const std::string& path : paths) {
    if (!endsWith(path, suffix) || path.size() - suffix.size() <= nameStart(path)) continue;
    const std::string package = path.substr(0, path.size() - suffix.size());
    // Held whatever the multi-process switch: another process may share
    // the folder all the same, and an unlinked lock file guards nothing.
    auto lock = std::make_unique<MultiProcessFileOperateSynchronizer>(path.substr(nameStart(path)),
                                                                      package, true);
    if (lock->tryLockFileOperate()) {
      held_.push_back(std::move(lock));
    } else {
      busyGroups_.insert(groupOfPackage(package));
    }
  }
}

AssetraLockGroupGuard::~AssetraLockGroupGuard() = default;

bool AssetraLockGroupGuard::isBusy(const std::string& path) const {
  if (busyGroups_.empty()) return false;
  if (busyGroups_.count(path) != 0) return true;
  // Each "." of the name ends one candidate group.
  for (size_t dot = path.find('.', nameStart(path)); dot != std::string::npos;
       dot = path.find('.', dot + 1)) {
    if (busyGroups_.count(path.substr(0, dot)) != 0) return true;
  }
  return false;
}
