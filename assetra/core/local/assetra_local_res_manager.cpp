/*
 * Ties the record caches to the files on disk. A lookup picks a record by mode, checks its files
 * under the package's file lock, and then hands it out, locking it and telling listeners where
 * that applies; a file failure turns into a deletion on the way. Deletions drop the cache entry
 * first and pass the record's paths through removeRecordPath, which decides whether a path may be
 * removed. Path queries and deletions ask the mediator centre for the storage mediator at each
 * call rather than keeping one.
 */
#include "assetra/core/local/assetra_local_res_manager.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "assetra/core/assetra_log.h"
#include "assetra/core/cache/assetra_config_cache.h"
#include "assetra/core/cache/assetra_task_config_cache.h"
#include "assetra/core/local/assetra_local_res_validator.h"
#include "assetra/core/local/assetra_lock_group_guard.h"
#include "assetra/core/local/assetra_res_cleaner.h"
#include "assetra/core/local/assetra_res_refresh_manager.h"
#include "assetra/core/mediator/assetra_download_storage_mediator.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/util/assetra_file_helper.h"
#include "assetra/core/util/assetra_multi_process_file_operate_synchronizer.h"
#include "platform/path.h"

namespace fs = std::filesystem;

namespace {

// Turns a missing record or centre into an exception while the constructor's members are still
// being initialised, so no manager exists without them.
std::shared_ptr<AssetraMediatorCenter> mediatorCenterOf(const std::shared_ptr<AssetraParam>& param) {
  if (!param) throw std::invalid_argument("AssetraLocalResManager needs a parameter record");
  std::shared_ptr<AssetraMediatorCenter> center = param->mediatorCenter.load();
  if (!center) throw std::invalid_argument("AssetraLocalResManager needs a mediator centre");
  return center;
}

// The path to remove when it lies strictly inside the root: its parent
// resolved, its last component kept as it is, so a link is removed and
// never followed. Empty otherwise.
std::string pathInsideRoot(const std::string& path, const std::string& root) {
  // An empty root refuses every path, which is how a caller without a known app root ends up
  // removing nothing.
  if (path.empty() || root.empty()) return std::string();
  std::error_code error;
  fs::path candidate = fs::absolute(platform::utf8ToWidePath(path), error);
  if (error) return std::string();
  // A trailing separator leaves the path without a filename, so "/r/app/7/" is cut to "/r/app/7".
  // The second condition ends the loop at the filesystem root, whose parent is itself.
  while (!candidate.has_filename() && candidate != candidate.root_path()) {
    candidate = candidate.parent_path();  // "dir/" names dir
  }
  const fs::path name = candidate.filename();
  // The last component is not resolved below, so "." or ".." there could name the root or a folder
  // above it while still looking like a child.
  if (name.empty() || name == "." || name == "..") return std::string();
  // Resolving the parent follows links and ".." in the folders above the entry, so a path that
  // leaves the root through them is compared by where it really leads. The root is resolved the
  // same way to make the two comparable.
  const fs::path parent = fs::weakly_canonical(candidate.parent_path(), error);
  if (error) return std::string();
  const fs::path resolvedRoot = fs::weakly_canonical(platform::utf8ToWidePath(root), error);
  if (error) return std::string();
  const fs::path target = parent / name;
  // Compares whole components, not characters. With root "/r/app", "/r/app/7" uses up the root and
  // has "7" left, so it passes; "/r/application/7" differs at the third component and is refused.
  const auto [rootPart, targetPart] =
      std::mismatch(resolvedRoot.begin(), resolvedRoot.end(), target.begin(), target.end());
  // The first test refuses a target outside the root, the second refuses the root itself, which
  // has no component left over.
  if (rootPart != resolvedRoot.end() || targetPart == target.end()) return std::string();
  return platform::widePathToUtf8(target.string());
}

}  // namespace

// Members are initialised in the order the class declares them, and configCache_ comes first: it
// must read the constructor's arguments before param_ and appInfo_ move them away. Later members
// use the stored copies instead. Both caches must exist before the cleaner, which is given them.
AssetraLocalResManager::AssetraLocalResManager(std::shared_ptr<AssetraParam> param,
                                               std::shared_ptr<AssetraAppInfo> appInfo)
    : configCache_(std::make_shared<AssetraConfigCache>(
          appInfo, mediatorCenterOf(param)->kvStorageFactoryMediator())),
      param_(std::move(param)),
      appInfo_(std::move(appInfo)),
      taskConfigCache_(std::make_shared<AssetraTaskConfigCache>(
          appInfo_, mediatorCenterOf(param_)->kvStorageFactoryMediator())),
      cleaner_(std::make_shared<AssetraResCleaner>(param_, appInfo_, configCache_,
                                                   taskConfigCache_)),
      validator_(std::make_shared<AssetraLocalResValidator>(param_, appInfo_)),
      refreshManager_(std::make_shared<AssetraResRefreshManager>()) {
  cleaner_->clean();
}

AssetraLocalResManager::~AssetraLocalResManager() = default;

// Locking and notifying happen after the check has passed and the file lock has been released. A
// record that fails its check is neither locked nor announced.
std::shared_ptr<AssetraConfigItem> AssetraLocalResManager::localResWithId(std::string resId,
                                                                         std::string taskId,
                                                                         AssetraLoadMode mode,
                                                                         bool needValidate) {
  std::shared_ptr<AssetraConfigItem> config =
      validLocalConfigWithId(resId, std::move(taskId), mode, needValidate);
  if (!config) return nullptr;
  if (mode == AssetraLoadMode::Lock) lockWithId(std::move(resId));
  refreshManager_->notifyWithConfig(config);
  return config;
}

std::shared_ptr<AssetraConfigItem> AssetraLocalResManager::validLocalConfigWithId(
    std::string resId, std::string taskId, AssetraLoadMode mode, bool needValidate) {
  std::shared_ptr<AssetraConfigItem> config = localConfigWithId(resId, std::move(taskId), mode);
  if (!config) return nullptr;
  // The lock is made from the record's source path, so the record has to be looked up before the
  // lock can be taken.
  MultiProcessFileOperateSynchronizer fileLock(resId, config->getSourceLocalPath(),
                                               param_->isMultiProcess);
  fileLock.lockFileOperate();
  // The check and any deletion it leads to share one hold of the lock, so another process that
  // takes the same lock cannot rewrite the package between them.
  const std::shared_ptr<AssetraError> error =
      validator_->checkLocalResWithConfig(config, needValidate);
  if (!error) {
    fileLock.unlockFileOperate();
    return config;
  }
  // Missing or damaged files: the copy goes.
  if (error->code() == AssetraLocalResValidator::kFileCode) {
    // The local shared pointer keeps the record usable while its cache entries are being removed.
    // Errors with other codes skip this branch, so the record and files stay and a later call can
    // accept them.
    deleteWithModel(config);
    unLockWithId(resId);
  }
  fileLock.unlockFileOperate();
  return nullptr;
}

// With version 3 locked and version 5 latest, Lock mode returns 3 and Update mode returns 5. Task
// mode ignores resId and returns empty for an unknown task id, without falling back.
std::shared_ptr<AssetraConfigItem> AssetraLocalResManager::localConfigWithId(std::string resId,
                                                                            std::string taskId,
                                                                            AssetraLoadMode mode) {
  if (mode == AssetraLoadMode::Task) return taskConfigCache_->configForTaskId(std::move(taskId));
  if (mode == AssetraLoadMode::Lock) {
    std::shared_ptr<AssetraConfigItem> locked = configCache_->lockedConfigForId(resId);
    if (locked) return locked;
  }
  return configCache_->latestConfigForId(std::move(resId));
}

void AssetraLocalResManager::lockWithId(std::string resId) {
  // An existing lock wins: with version 3 locked and 5 now the latest, 3 stays locked until
  // unLockWithId or a deletion removes it.
  if (configCache_->lockedConfigForId(resId)) return;
  std::shared_ptr<AssetraConfigItem> latest = configCache_->latestConfigForId(resId);
  if (!latest) return;
  configCache_->lockConfig(latest);
  ASSETRA_LOG(2, "AssetraLocalResManager::lockWithId",
              "资源已锁定, " + appInfo_->description() + ":" + latest->description());
}

void AssetraLocalResManager::unLockWithId(std::string resId) {
  // Read before the removal because the log line needs the record; without a locked record there
  // is nothing to do or log.
  std::shared_ptr<AssetraConfigItem> locked = configCache_->lockedConfigForId(resId);
  if (!locked) return;
  configCache_->removeLockedConfigForId(resId);
  ASSETRA_LOG(2, "AssetraLocalResManager::unLockWithId",
              "资源已解锁, " + appInfo_->description() + ":" + locked->description());
}

// Listeners are told after the cache has the record, so one that looks it up from its callback can
// find it.
void AssetraLocalResManager::updateLocalConfig(std::shared_ptr<AssetraConfigItem> config,
                                               std::string taskId, AssetraLoadMode mode) {
  if (mode == AssetraLoadMode::Task) {
    taskConfigCache_->setConfigForTaskId(config, std::move(taskId));
  } else {
    configCache_->updateLatestConfig(config);
  }
  refreshManager_->notifyWithConfig(std::move(config));
}

void AssetraLocalResManager::deleteAll() {
  // The records go even when no storage mediator or app root is available; in that case the files
  // are left where they are.
  configCache_->removeAllConfigs();
  const std::shared_ptr<AssetraDownloadStorageMediator> storage = downloadStorage();
  if (!storage) return;
  const std::string root = storage->appRootPath(appInfo_);
  if (root.empty()) return;
  {
    // The same set of entries builds the guard and drives the loop, so each path asked about is
    // one the guard was given. The enclosing block destroys the guard before the root is listed.
    const AssetraResCleaner::PathSet entries = cleaner_->allFiles();
    const AssetraLockGroupGuard guard(entries);
    for (const std::string& path : entries) {
      if (!guard.isBusy(path)) AssetraFileHelper::removeFileAtPath(path);
    }
  }
  // The root itself goes once no busy group is left in it.
  bool empty = false;
  // A listing that throws leaves empty false, so a root whose contents are unknown is kept.
  try {
    empty = AssetraFileHelper::contentsOfDirectory(root).empty();
  } catch (const std::exception& e) {
    ASSETRA_LOG(4, "AssetraLocalResManager::deleteAll", std::string("list app root failed") + e.what());
  }
  if (empty) AssetraFileHelper::removeFolder(root);
}

void AssetraLocalResManager::deleteWithId(std::string resId) {
  deleteWithIdAndVersion(std::move(resId), kAnyVersion);
}

// Handles the locked, latest and task entries in turn, each by its own version. With 3 locked and
// 5 latest, asking for 5 leaves the locked record and its files alone. Within each step the entry
// goes before the files, so that slot no longer offers a record whose files are being removed.
void AssetraLocalResManager::deleteWithIdAndVersion(std::string resId, int32_t version) {
  const auto matches = [version](const std::shared_ptr<AssetraConfigItem>& config) {
    // The sentinel is the largest int32_t, so that number cannot be used to select one specific
    // version.
    return version == kAnyVersion || config->version == version;
  };
  std::shared_ptr<AssetraConfigItem> locked = configCache_->lockedConfigForId(resId);
  if (locked && matches(locked)) {
    configCache_->removeLockedConfigForId(resId);
    removeFilesOfModel(locked);
  }
  std::shared_ptr<AssetraConfigItem> latest = configCache_->latestConfigForId(resId);
  if (latest && matches(latest)) {
    configCache_->removeLatestConfigForId(resId);
    removeFilesOfModel(latest);
  }
  // The version is passed on as it is, kAnyVersion included; the matches test above does not apply
  // to task records.
  for (const std::string& taskId : taskConfigCache_->taskIdsForResId(resId, version)) {
    // Fetched before its entry is removed, since the file paths come from it. It may be empty if
    // another thread removed the entry after the ids were listed.
    std::shared_ptr<AssetraConfigItem> config = taskConfigCache_->configForTaskId(taskId);
    taskConfigCache_->removeConfigForTaskId(taskId);
    if (config) removeFilesOfModel(config);
  }
}

void AssetraLocalResManager::deleteWithModel(std::shared_ptr<AssetraModel> model) {
  if (!model) return;
  deleteWithIdAndVersion(model->id, model->version);
  // Covers a model that has no cache entry, or whose paths differ from those of the stored record
  // with the same id and version.
  removeFilesOfModel(model);
}

bool AssetraLocalResManager::isValidResFileWithModel(std::shared_ptr<AssetraModel> model) {
  // The null test is evaluated before the move, because && runs left to right. The validator
  // returns an error or null, so null means valid.
  return model && !validator_->checkResFileWithModel(std::move(model), true);
}

bool AssetraLocalResManager::isValidResVersionWithConfig(
    std::shared_ptr<AssetraConfigItem> config) {
  return config && !validator_->checkResVersionWithConfig(std::move(config));
}

// Loads the centre anew each time, so a centre replaced in the parameter record takes effect from
// the next call.
std::shared_ptr<AssetraDownloadStorageMediator> AssetraLocalResManager::downloadStorage() const {
  const std::shared_ptr<AssetraMediatorCenter> center = param_->mediatorCenter.load();
  if (!center) return nullptr;
  return center->downloadStorageMediator();
}

// Calls the mediator directly because this path needs just the id and version, which does not fit
// the five-argument StoragePath type.
std::string AssetraLocalResManager::compFilePathWithConfig(
    std::shared_ptr<AssetraConfigItem> config) {
  const std::shared_ptr<AssetraDownloadStorageMediator> storage = downloadStorage();
  if (!config || !storage) return std::string();
  return storage->compFilePath(appInfo_, config->id, config->version);
}

std::string AssetraLocalResManager::downloadFilePathWithConfig(
    std::shared_ptr<AssetraConfigItem> config) {
  return storagePathWithConfig(&AssetraDownloadStorageMediator::downloadFilePath, config);
}

// Asks for the mediator's resource folder path, while resFolderPathWithConfig asks for its version
// folder path; the names here and there do not line up.
std::string AssetraLocalResManager::encryptedFilePathWithConfig(
    std::shared_ptr<AssetraConfigItem> config) {
  return storagePathWithConfig(&AssetraDownloadStorageMediator::resourceFolderPath, config);
}

std::string AssetraLocalResManager::resFolderPathWithConfig(
    std::shared_ptr<AssetraConfigItem> config) {
  return storagePathWithConfig(&AssetraDownloadStorageMediator::versionFolderPath, config);
}

std::string AssetraLocalResManager::storagePathWithConfig(
    StoragePath path, const std::shared_ptr<AssetraConfigItem>& config) const {
  const std::shared_ptr<AssetraDownloadStorageMediator> storage = downloadStorage();
  if (!config || !storage) return std::string();
  // The operation is chosen by a member pointer, so the callers share one null check and one
  // argument order. The mediator is dereferenced first because shared_ptr has no ->* operator.
  return ((*storage).*path)(appInfo_, config->id, config->storageTag, config->version,
                            config->downloadUrl);
}

void AssetraLocalResManager::addResRefreshListener(
    std::shared_ptr<AssetraResRefreshListener> listener) {
  refreshManager_->addResRefreshListener(std::move(listener));
}

void AssetraLocalResManager::removeResRefreshListener(
    std::shared_ptr<AssetraResRefreshListener> listener) {
  refreshManager_->removeResRefreshListener(std::move(listener));
}

// Expects a model that is not null. The two paths are judged separately, so refusing one does not
// stop the removal of the other.
void AssetraLocalResManager::removeFilesOfModel(const std::shared_ptr<AssetraModel>& model) {
  removeRecordPath(model->getLocalPath());
  removeRecordPath(model->getSourceLocalPath());
}

void AssetraLocalResManager::removeRecordPath(const std::string& path) {
  const std::shared_ptr<AssetraDownloadStorageMediator> storage = downloadStorage();
  if (storage && storage->isInjected()) {
    // The host's layout: its paths are its own to choose.
    AssetraFileHelper::removeFileAtPath(path);
    return;
  }
  // Without a storage mediator the root is empty, so pathInsideRoot refuses the path and it is
  // logged and left in place.
  const std::string target = pathInsideRoot(path, storage ? storage->appRootPath(appInfo_) : "");
  if (target.empty()) {
    ASSETRA_LOG(3, "AssetraLocalResManager::removeRecordPath",
                "skip removing a path outside the app root:" + path);
    return;
  }
  // Removes the resolved form that was compared with the root, not the text stored in the record.
  AssetraFileHelper::removeFileAtPath(target);
}
