// The resource client of one application identity, as a host drives it:
// single, batch and scene loads, configuration fetches, local queries,
// deletes and locks, refresh listeners and the instance's configuration
// client. It builds its collaborators, forwards every operation to one of
// them and lets go of them at Destroy. AssetraCenter makes one per
// identity (assetra_center.h).
//
// Callable from any thread, also while another thread runs Destroy: each
// operation takes its own copy of the collaborator it needs, so it runs
// on that copy or, once the collaborator is gone, answers empty (an empty
// pointer or map, false, AssetraLocalResStatusNotReady) and drops its
// callbacks uncalled. Where work runs and where callbacks arrive is the
// collaborators': loads answer on the operation queues' workers, batches
// by id block their caller until they are done.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "assetra/core/load_manager/assetra_load_callbacks.h"
#include "assetra/core/load_manager/assetra_load_mode.h"
#include "assetra/core/local/assetra_local_res_status.h"
#include "assetra/core/util/assetra_shared_slot.h"
#include "platform/export.h"

class AssetraAppInfo;
class AssetraConfigFetchManager;
class AssetraConfigItem;
class AssetraError;
class AssetraLocalResManager;
class AssetraLocalResStatusChecker;
class AssetraModel;
class AssetraParam;
class AssetraResBatchLoader;
class AssetraResLoader;
class AssetraResRefreshListener;
class AssetraSceneResLoader;

class KA_EXPORT Assetra {
 public:
  using ConfigMap = std::map<std::string, std::shared_ptr<AssetraConfigItem>>;
  using ModelMap = std::map<std::string, std::shared_ptr<AssetraModel>>;

  // Builds the instance's configuration client and local resources on
  // this thread, then its loaders and status checker. Throws what a
  // collaborator's constructor throws (std::invalid_argument without a
  // record, an app info or a mediator centre).
  Assetra(std::shared_ptr<AssetraParam> param, std::shared_ptr<AssetraAppInfo> appInfo);
  // Copies share every collaborator; a moved-from instance answers as a
  // destroyed one.
  Assetra(const Assetra& other);
  Assetra(Assetra&& other) noexcept;
  Assetra& operator=(const Assetra& other);
  Assetra& operator=(Assetra&& other) noexcept;
  // Lets go of this handle's collaborators; does not run Destroy.
  ~Assetra();

  // Lock mode: a usable installed copy is handed out (and locked) first.
  void loadWithId(std::string resId, AssetraLoadProgressCallback progressCallback,
                  AssetraLoadCompletionCallback completionCallback);
  void loadLatestWithId(std::string resId, AssetraLoadProgressCallback progressCallback,
                        AssetraLoadCompletionCallback completionCallback);
  // Always asks the configuration service.
  void loadRealtimeLatestWithId(std::string resId, AssetraLoadProgressCallback progressCallback,
                                AssetraLoadCompletionCallback completionCallback);
  // Task mode: the record is kept under the task id only.
  void loadSpecificWithResId(std::string resId, std::string taskId,
                             AssetraLoadProgressCallback progressCallback,
                             AssetraLoadCompletionCallback completionCallback);
  void preloadLatestWithId(std::string resId, AssetraLoadProgressCallback progressCallback,
                           AssetraLoadCompletionCallback completionCallback);

  // The record alone, installing nothing: (false, error, no model) on a
  // failure, else (success, no error, the record).
  void fetchResConfigWithId(std::string resId, AssetraLoadCompletionCallback completionCallback);
  // The record the configuration client already holds, or empty.
  std::shared_ptr<AssetraModel> fetchedResConfigWithId(std::string resId);
  // True only when every running download of the id was cancelled.
  bool cancelDownloadWithId(std::string resId);

  // Batches by id block until every resource is done, then complete on
  // this thread.
  void batchLoadWithIds(std::vector<std::string> resIds,
                        AssetraBatchLoadProgressCallback progressCallback,
                        AssetraBatchLoadCompletionCallback completionCallback);
  void batchLoadLatestWithIds(std::vector<std::string> resIds,
                              AssetraBatchLoadProgressCallback progressCallback,
                              AssetraBatchLoadCompletionCallback completionCallback);
  void prebatchLoadLatestWithIds(std::vector<std::string> resIds,
                                 AssetraBatchLoadProgressCallback progressCallback,
                                 AssetraBatchLoadCompletionCallback completionCallback);
  void batchLoadSpecificWithResAndTaskIdMap(std::map<std::string, std::string> resAndTaskIds,
                                            AssetraBatchLoadProgressCallback progressCallback,
                                            AssetraBatchLoadCompletionCallback completionCallback);
  // Scene loads return at once and complete on a thread of their own.
  void batchLoadWithSceneId(std::string sceneId, AssetraBatchLoadProgressCallback progressCallback,
                            AssetraBatchLoadCompletionCallback completionCallback);
  void batchLoadLatestWithSceneId(std::string sceneId,
                                  AssetraBatchLoadProgressCallback progressCallback,
                                  AssetraBatchLoadCompletionCallback completionCallback);
  void batchFetchResConfigWithIds(std::vector<std::string> resIds,
                                  AssetraBatchLoadCompletionCallback completionCallback);

  // The checked installed copy a load of that mode would use, or empty.
  // Lock mode locks what it hands out. `error` is accepted and never
  // written.
  std::shared_ptr<AssetraModel> resWithId(std::string resId);
  std::shared_ptr<AssetraModel> resWithId(std::string resId, bool needValidate);
  std::shared_ptr<AssetraModel> resWithId(std::string resId, bool needValidate,
                                          std::error_code* error);
  std::shared_ptr<AssetraModel> latestResWithId(std::string resId);
  std::shared_ptr<AssetraModel> latestResWithId(std::string resId, bool needValidate);
  std::shared_ptr<AssetraModel> specificResWithResId(std::string resId, std::string taskId);
  std::shared_ptr<AssetraModel> specificResWithResId(std::string resId, std::string taskId,
                                                     bool needValidate);
  AssetraLocalResStatus resStatusWithId(std::string resId);
  // The model's files exist and match their digests; false for no model.
  bool isValidResFileWithModel(std::shared_ptr<AssetraModel> model);

  void deleteWithId(std::string resId);
  // Nothing for no model.
  void deleteWithModel(std::shared_ptr<AssetraModel> model);
  void deleteAll();
  void unlockWithId(std::string resId);
  // The listener hears the local resources' and the configuration
  // client's events alike.
  void addResRefreshListener(std::shared_ptr<AssetraResRefreshListener> listener);
  void removeResRefreshListener(std::shared_ptr<AssetraResRefreshListener> listener);

  // Every usable record the instance's configuration client holds.
  ConfigMap allAssetraConfigDict();
  // Sent with every later pull; ignored when either text is empty.
  void setCustomPropertyValue(std::string value, std::string key);
  void switchDeviceId(std::string deviceId, std::function<void(int)> completion);
  void updateAllConfigsWithCompleted(std::function<void(ModelMap)> completion);
  void updateConfigWithKeys(const std::vector<std::string>& keys,
                            std::function<void(ModelMap, std::shared_ptr<AssetraError>)> completion);

  // Releases the record's mediator centre, which every instance made with
  // that record shares: the operation queues of the process stop and
  // every instance's work ends. Then stops the configuration client and
  // lets go of the collaborators. Later calls, and calls on copies that
  // lost their collaborators, do nothing.
  void Destroy();

 private:
  friend class AssetraCenter;

  // Whether the instance still holds a record whose mediator centre is
  // there, that is, neither it nor another instance of its record has run
  // Destroy.
  bool hasWorkingRecord() const;

  void loadWithMode(std::string resId, std::string taskId, AssetraLoadMode mode,
                    AssetraLoadProgressCallback progressCallback,
                    AssetraLoadCompletionCallback completionCallback);
  void batchLoadWithMode(std::vector<std::string> resIds, AssetraLoadMode mode,
                         AssetraBatchLoadProgressCallback progressCallback,
                         AssetraBatchLoadCompletionCallback completionCallback);
  void sceneLoadWithMode(std::string sceneId, AssetraLoadMode mode,
                         AssetraBatchLoadProgressCallback progressCallback,
                         AssetraBatchLoadCompletionCallback completionCallback);
  std::shared_ptr<AssetraModel> localResWithId(std::string resId, std::string taskId,
                                               AssetraLoadMode mode, bool needValidate,
                                               std::error_code* error);
  int sampling();

  // Each operation loads the member it needs once; Destroy and the moves
  // exchange them for empty ones.
  AssetraSharedSlot<AssetraParam> param_;
  AssetraSharedSlot<AssetraAppInfo> appInfo_;
  AssetraSharedSlot<AssetraConfigFetchManager> configFetchManager_;
  AssetraSharedSlot<AssetraResLoader> resLoader_;
  AssetraSharedSlot<AssetraResBatchLoader> batchLoader_;
  AssetraSharedSlot<AssetraSceneResLoader> sceneResLoader_;
  AssetraSharedSlot<AssetraLocalResManager> localResManager_;
  AssetraSharedSlot<AssetraLocalResStatusChecker> statusChecker_;
};
