// Deletes stale entries of an instance's app root at start-up: everything
// directly inside it that no stored record (latest or task) still uses,
// except the groups whose lock file another holder keeps. Built by the
// local resource manager, which runs clean once in its constructor on the
// thread that creates the instance. Paths are compared as exact texts.
// No lock of its own; the lock files are tried once each.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class AssetraAppInfo;
class AssetraConfigCache;
class AssetraConfigItem;
class AssetraParam;
class AssetraTaskConfigCache;

class AssetraResCleaner {
 public:
  using PathSet = std::unordered_set<std::string>;

  AssetraResCleaner(std::shared_ptr<AssetraParam> param, std::shared_ptr<AssetraAppInfo> appInfo,
                    std::shared_ptr<AssetraConfigCache> configCache,
                    std::shared_ptr<AssetraTaskConfigCache> taskConfigCache);
  AssetraResCleaner(const AssetraResCleaner&) = delete;
  AssetraResCleaner& operator=(const AssetraResCleaner&) = delete;

  // Nothing when several processes share the folder and this one may not
  // clean (allowColdLaunchClean off), nor when the host owns the layout
  // (an injected download storage). Each removal logs a Warn line.
  void clean();
  // Every entry directly inside the app root, as root + "/" + name; empty
  // (and an Error line) when the root cannot be listed.
  PathSet allFiles();
  // The latest records, then every task record of the task store.
  std::vector<std::shared_ptr<AssetraConfigItem>> allConfigs();
  // The records' local and source paths, and each source path + ".lock".
  PathSet usedFiles();
  // The paths of `all` that `used` does not hold.
  static PathSet filesToRemove(const PathSet& all, const PathSet& used);

 private:
  std::string appRootPath() const;

  const std::shared_ptr<AssetraParam> param_;
  const std::shared_ptr<AssetraAppInfo> appInfo_;
  const std::shared_ptr<AssetraConfigCache> configCache_;
  const std::shared_ptr<AssetraTaskConfigCache> taskConfigCache_;
};
