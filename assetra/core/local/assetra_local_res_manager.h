// The installed resources of one resource-client instance: which stored
// record a load mode may use, checking that record's files under the
// package's cross-process lock file, the in-memory lock of the record in
// use, storing new records, deleting resources and the storage paths of a
// record. One per instance, made by the instance and shared with its
// loaders, processors and status checker; called from any thread. It has
// no mutex of its own: each cache operation is atomic under the cache's
// lock, sequences of them are not. Refresh listeners are called on the
// calling thread with no lock held. The notifications it receives as a
// listener itself keep the empty default bodies.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "assetra/core/load_manager/assetra_load_mode.h"
#include "assetra/core/local/assetra_res_refresh_listener.h"

class AssetraAppInfo;
class AssetraConfigCache;
class AssetraConfigItem;
class AssetraDownloadStorageMediator;
class AssetraLocalResValidator;
class AssetraModel;
class AssetraParam;
class AssetraResCleaner;
class AssetraResRefreshManager;
class AssetraTaskConfigCache;

class AssetraLocalResManager : public AssetraResRefreshListener {
 public:
  // Stands for every version in deleteWithIdAndVersion.
  static constexpr int32_t kAnyVersion = std::numeric_limits<int32_t>::max();

  // Opens both caches through the parameter's mediator centre, then runs
  // the cleaner once on the calling thread. Throws std::invalid_argument
  // without a parameter record, app info or mediator centre, and what
  // the caches throw.
  AssetraLocalResManager(std::shared_ptr<AssetraParam> param,
                         std::shared_ptr<AssetraAppInfo> appInfo);
  ~AssetraLocalResManager() override;
  AssetraLocalResManager(const AssetraLocalResManager&) = delete;
  AssetraLocalResManager& operator=(const AssetraLocalResManager&) = delete;

  // A checked record the mode may use, or empty. In Lock mode the record
  // handed out becomes the locked one; refresh listeners hear of it.
  std::shared_ptr<AssetraConfigItem> localResWithId(std::string resId, std::string taskId,
                                                    AssetraLoadMode mode, bool needValidate);
  // localConfigWithId checked under the package's lock file. Missing or
  // damaged files (needValidate false skips only the digests) delete that
  // version's entries and files; a closed switch or failed version limits
  // only refuse it.
  std::shared_ptr<AssetraConfigItem> validLocalConfigWithId(std::string resId,
                                                            std::string taskId,
                                                            AssetraLoadMode mode,
                                                            bool needValidate);
  // Unchecked: Task mode the task id's record (never the latest), Lock
  // mode the locked record or else the latest, other modes the latest.
  std::shared_ptr<AssetraConfigItem> localConfigWithId(std::string resId, std::string taskId,
                                                       AssetraLoadMode mode);

  // Locks the latest record unless one is locked already.
  void lockWithId(std::string resId);
  void unLockWithId(std::string resId);

  // Task mode stores under the task id, other modes as the latest record;
  // refresh listeners hear of it either way.
  void updateLocalConfig(std::shared_ptr<AssetraConfigItem> config, std::string taskId,
                         AssetraLoadMode mode);

  // Every latest and locked record and the app root's entries (task
  // records stay). Entries whose lock file another holder keeps stay too.
  void deleteAll();
  // The locked and latest records of every version with their files; the
  // task records stay.
  void deleteWithId(std::string resId);
  // The locked, latest and task records of that id and version (or every
  // version with kAnyVersion for the first two) with their files.
  void deleteWithIdAndVersion(std::string resId, int32_t version);
  // deleteWithIdAndVersion of the model's id and version, then the model's
  // own two paths, even when no record matched.
  void deleteWithModel(std::shared_ptr<AssetraModel> model);

  // The files exist and match their digests.
  bool isValidResFileWithModel(std::shared_ptr<AssetraModel> model);
  // The application version is in the record's range and the record's
  // version is not below the host's minimum.
  bool isValidResVersionWithConfig(std::shared_ptr<AssetraConfigItem> config);

  // Storage paths of a record from the download storage mediator; empty
  // without a record or a mediator centre. Each but resFolderPath creates
  // the version folder in the built-in layout.
  std::string compFilePathWithConfig(std::shared_ptr<AssetraConfigItem> config);
  std::string downloadFilePathWithConfig(std::shared_ptr<AssetraConfigItem> config);
  std::string encryptedFilePathWithConfig(std::shared_ptr<AssetraConfigItem> config);
  // The folder the package is unpacked into.
  std::string resFolderPathWithConfig(std::shared_ptr<AssetraConfigItem> config);

  void addResRefreshListener(std::shared_ptr<AssetraResRefreshListener> listener);
  void removeResRefreshListener(std::shared_ptr<AssetraResRefreshListener> listener);

 private:
  // One of the mediator's five-argument path operations.
  using StoragePath = std::string (AssetraDownloadStorageMediator::*)(
      std::shared_ptr<AssetraAppInfo>, std::string, std::string, int, std::string);

  std::shared_ptr<AssetraDownloadStorageMediator> downloadStorage() const;
  // The path operation asked with the record's id, storage tag, version
  // and download address; empty without a record or a mediator centre.
  std::string storagePathWithConfig(StoragePath path,
                                    const std::shared_ptr<AssetraConfigItem>& config) const;
  // Removes the model's local path, then its source path.
  void removeFilesOfModel(const std::shared_ptr<AssetraModel>& model);
  // Removes one path taken from a record, only inside the app root.
  void removeRecordPath(const std::string& path);

  std::shared_ptr<AssetraConfigCache> configCache_;
  std::shared_ptr<AssetraParam> param_;
  std::shared_ptr<AssetraAppInfo> appInfo_;
  std::shared_ptr<AssetraTaskConfigCache> taskConfigCache_;
  std::shared_ptr<AssetraResCleaner> cleaner_;
  std::shared_ptr<AssetraLocalResValidator> validator_;
  std::shared_ptr<AssetraResRefreshManager> refreshManager_;
};
