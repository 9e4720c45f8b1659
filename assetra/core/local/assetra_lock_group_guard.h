// Keeps deletions in an app root away from files that another holder is
// working on. Every lock file "V.ext.lock" among the given entries is
// tried once, without waiting: a free one stays locked by the guard until
// it goes, a held one (or one that cannot be opened) makes its group
// busy. The group of "V.ext.lock" is V, the package name "V.ext" before
// its last ".": the entry V itself (the version folder) and every entry
// whose name begins with V + "." (packages, their lock files, download
// leftovers). A lock file may be deleted only while the guard holds it.
// One guard per deletion pass, used by one thread.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class MultiProcessFileOperateSynchronizer;

class AssetraLockGroupGuard {
 public:
  // `paths` are entries of one folder: folder + "/" + name.
  explicit AssetraLockGroupGuard(const std::unordered_set<std::string>& paths);
  // Lets go of every lock file it holds.
  ~AssetraLockGroupGuard();
  AssetraLockGroupGuard(const AssetraLockGroupGuard&) = delete;
  AssetraLockGroupGuard& operator=(const AssetraLockGroupGuard&) = delete;

  // Whether the entry belongs to a busy group and must stay.
  bool isBusy(const std::string& path) const;

 private:
  std::vector<std::unique_ptr<MultiProcessFileOperateSynchronizer>> held_;
  // Busy groups as folder + "/" + V.
  std::unordered_set<std::string> busyGroups_;
};
