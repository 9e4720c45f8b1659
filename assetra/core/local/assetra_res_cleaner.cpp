/*
 * Removes unused entries by subtracting two sets of path texts: what lies in the app root, minus
 * what the stored records name. clean drives it: allFiles lists the folder, usedFiles gathers
 * paths through allConfigs, filesToRemove takes the difference, and a lock guard vetoes busy
 * groups. The two sets fail in opposite ways: an empty listing removes nothing, but an empty used
 * set would remove everything, so a failed read of the records has to stop the pass.
 */
#include "assetra/core/local/assetra_res_cleaner.h"

#include <exception>
#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/assetra_log.h"
#include "assetra/core/cache/assetra_config_cache.h"
#include "assetra/core/cache/assetra_task_config_cache.h"
#include "assetra/core/local/assetra_lock_group_guard.h"
#include "assetra/core/mediator/assetra_download_storage_mediator.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/util/assetra_file_helper.h"
#include "platform/path.h"

AssetraResCleaner::AssetraResCleaner(std::shared_ptr<AssetraParam> param,
                                     std::shared_ptr<AssetraAppInfo> appInfo,
                                     std::shared_ptr<AssetraConfigCache> configCache,
                                     std::shared_ptr<AssetraTaskConfigCache> taskConfigCache)
    : param_(std::move(param)),
      appInfo_(std::move(appInfo)),
      configCache_(std::move(configCache)),
      taskConfigCache_(std::move(taskConfigCache)) {}

void AssetraResCleaner::clean() {
  if (param_->isMultiProcess && !param_->allowColdLaunchClean) return;
  const std::shared_ptr<AssetraMediatorCenter> center = param_->mediatorCenter.load();
  if (!center || !center->downloadStorageMediator()) return;
  if (center->downloadStorageMediator()->isInjected()) return;

  // The listing comes before the records are read: an entry created after it is not in the set and
  // cannot be removed by this pass.
  const PathSet all = allFiles();
  PathSet used;
  try {
    used = usedFiles();
  } catch (const std::exception& e) {
    // Without every used path nothing may go.
    ASSETRA_LOG(4, "AssetraResCleaner::clean", std::string("read stored records failed") + e.what());
    return;
  }
  // Built from the whole listing, not just from the entries to remove: a held lock file of a
  // package still in use also protects unused entries of its group. The guard must outlive the
  // loop, because its destructor lets the locks go.
  const AssetraLockGroupGuard guard(all);
  for (const std::string& path : filesToRemove(all, used)) {
    if (guard.isBusy(path)) continue;
    AssetraFileHelper::removeFileAtPath(path);
    ASSETRA_LOG(3, "AssetraResCleaner::clean", "cold launch remove file at paths:" + path);
  }
}

AssetraResCleaner::PathSet AssetraResCleaner::allFiles() {
  PathSet paths;
  try {
    const std::string root = appRootPath();
    for (const std::string& name : AssetraFileHelper::contentsOfDirectory(root)) {
      // Must be joined exactly as the storage mediator joins its paths, since a different spelling
      // of the same file would count as unused.
      paths.insert(root + platform::kPathSeparatorText + name);
    }
  } catch (const std::exception& e) {
    ASSETRA_LOG(4, "AssetraResCleaner::allFiles",
                std::string("get resource files failed") + e.what());
    // Drops names gathered before the exception, so the caller gets the whole listing or nothing.
    paths.clear();
  }
  return paths;
}

std::vector<std::shared_ptr<AssetraConfigItem>> AssetraResCleaner::allConfigs() {
  std::vector<std::shared_ptr<AssetraConfigItem>> configs = configCache_->allLatestConfigs();
  // The task cache starts empty each run: its store still holds the
  // records of earlier runs' task loads, whose files must stay.
  for (auto& config : taskConfigCache_->allStoredConfigs()) configs.push_back(std::move(config));
  return configs;
}

// Exceptions from the caches are left to pass through to clean. Swallowing them here would return
// a short set, and files still in use would look stale. A record found in both caches does no
// harm, as the set merges equal paths.
AssetraResCleaner::PathSet AssetraResCleaner::usedFiles() {
  PathSet used;
  for (const std::shared_ptr<AssetraConfigItem>& config : allConfigs()) {
    if (!config) continue;
    const std::string localPath = config->getLocalPath();
    if (!localPath.empty()) used.insert(localPath);
    const std::string sourcePath = config->getSourceLocalPath();
    if (!sourcePath.empty()) {
      used.insert(sourcePath);
      // Keeps the lock file beside a package that stays, even when nobody holds it at the moment.
      used.insert(sourcePath + assetra_constants::kLockSuffix);
    }
  }
  return used;
}

AssetraResCleaner::PathSet AssetraResCleaner::filesToRemove(const PathSet& all,
                                                            const PathSet& used) {
  PathSet remove;
  // With R_2, R_3 and R_3.zip listed and the last two in use, only R_2 is returned.
  for (const std::string& path : all) {
    if (used.count(path) == 0) remove.insert(path);
  }
  return remove;
}

std::string AssetraResCleaner::appRootPath() const {
  // The storage mediator also creates the folder while answering, so asking for the root is not a
  // pure lookup.
  const std::shared_ptr<AssetraMediatorCenter> center = param_->mediatorCenter.load();
  if (!center || !center->downloadStorageMediator()) return std::string();
  return center->downloadStorageMediator()->appRootPath(appInfo_);
}
