// One resource-client instance's road to its own configuration client: it
// owns a KonfaService built from the instance's parameters and identity,
// forwards that client's log lines, answers the loading pipeline's
// configuration fetches and tells refresh listeners of finished full pulls.
// Made by shared pointer; every operation may come from any thread.
// Completions run on the caller's thread (local hits, immediate answers) or
// on the configuration client's thread; none starts once stop has begun.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "assetra/core/load_manager/assetra_load_mode.h"
#include "assetra/core/util/assetra_shared_slot.h"
#include "konfa/core/konfa_interfaces.h"
#include "konfa/core/konfa_types.h"

namespace konfa {
class KonfaService;
class LogImpl;
}  // namespace konfa

class AssetraAppInfo;
class AssetraConfigItem;
class AssetraError;
class AssetraModel;
class AssetraParam;
class AssetraResRefreshListener;

class AssetraConfigFetchManager : public konfa::ILocalDataInitListener,
                                  public konfa::IDataChangeListener,
                                  public std::enable_shared_from_this<AssetraConfigFetchManager> {
 public:
  using ConfigMap = std::map<std::string, std::shared_ptr<AssetraConfigItem>>;
  using ModelMap = std::map<std::string, std::shared_ptr<AssetraModel>>;
  using ConfigCompletion =
      std::function<void(std::shared_ptr<AssetraConfigItem>, std::shared_ptr<AssetraError>)>;
  using SceneCompletion =
      std::function<void(std::vector<std::string>, std::shared_ptr<AssetraError>)>;
  using AllConfigsCompletion = std::function<void(ModelMap)>;
  using KeysCompletion = std::function<void(ModelMap, std::shared_ptr<AssetraError>)>;

  // Builds the service's configuration, creates the service with a log
  // that writes its lines into the resource client's log at level 3, and
  // initialises it on this thread at param->kvRootPath. Throws
  // std::invalid_argument without parameters or app info.
  AssetraConfigFetchManager(std::shared_ptr<AssetraParam> param,
                            std::shared_ptr<AssetraAppInfo> appInfo);
  // The same, with the service's network and key-value factory taken from
  // `serviceDependencies` (empty members: the defaults); its log is always
  // the forwarding one. For tests.
  AssetraConfigFetchManager(std::shared_ptr<AssetraParam> param,
                            std::shared_ptr<AssetraAppInfo> appInfo,
                            konfa::DependencyInjector serviceDependencies);
  // Stops (see stop) if the owner did not.
  ~AssetraConfigFetchManager() override;
  AssetraConfigFetchManager(const AssetraConfigFetchManager&) = delete;
  AssetraConfigFetchManager& operator=(const AssetraConfigFetchManager&) = delete;

  // The service's configuration: system id 10010, the environment turned
  // by konfaEnvironment, the device id as user id and device id, start
  // flags, interval, platform, host environment (0 for unknown values),
  // custom properties and suffix from the parameters.
  static konfa::KonfaConfig buildKonfaConfig(const AssetraParam& param,
                                             const AssetraAppInfo& appInfo);
  // "test" -> "1", "online" -> "", anything else unchanged.
  static std::string konfaEnvironment(const std::string& env);

  // Registers with the service for data changes and the local-data report
  // (through a link that holds this manager weakly). Once; later calls do
  // nothing. Throws std::bad_weak_ptr when no shared pointer owns this.
  void start();
  // Unregisters, destroys and lets go of the service, and forgets the
  // refresh listeners. Afterwards nothing calls the service, reads are
  // empty and every completion is dropped without being called. Idempotent.
  void stop();
  // Whether the service's Init succeeded. When it did not, every fetch
  // completes at once, on the caller's thread, with code 501.
  bool isServiceReady() const { return serviceReady_; }

  // Local copy first, answered before this returns with no error, unless
  // the mode is RealTimeUpdate; otherwise one single-key pull, then the
  // record read back for the id and errorWithCode(code of the pull,
  // "fetchConfigWithResId"), 0 included. Task mode fetches like Update and
  // completes with 1004 when the pull succeeded and no record came. A
  // record whose id cannot name a folder completes with 1005 and no record.
  // Throws std::bad_weak_ptr, when it would pull, for an unowned manager.
  void fetchConfigWithResId(std::string resId, std::string taskId, AssetraLoadMode mode,
                            ConfigCompletion completion);
  // The keys of the scene's items in the order returned (empty keys left
  // out); an error in "AssetraLocalResErrorDomain" when the code is above
  // 0. A scene id that is not a whole base-10 64-bit number completes at
  // once with 1009 "Invalid sceneId id" and sends nothing.
  void fetchConfigsWithSceneId(std::string sceneId, SceneCompletion completion);
  // A full pull; whatever its code, every usable record then held, as
  // models. Never an error.
  void updateAllConfigsWithCompleted(AllConfigsCompletion completion);
  // The usable records of the items the pull returned, by key; an error in
  // "AssetraLocalResErrorDomain" for a code other than 0. No keys: an
  // empty map and no error at once.
  void updateConfigWithKeys(std::vector<std::string> keys, KeysCompletion completion);

  // The record the service holds for the id; empty when there is none,
  // when it is not usable, and before the service reported its local data
  // loaded. Records built here never carry local paths.
  std::shared_ptr<AssetraConfigItem> fetchedConfigWithResId(std::string resId);
  // Every usable record the service holds, by key.
  ConfigMap allConfigItems();

  // Forwards to the service; this manager's own configuration keeps the
  // old device id.
  void switchDeviceId(std::string deviceId, std::function<void(int)> completion);
  // Sent with every later pull; ignored when either text is empty.
  void setCustomPropertyValue(std::string value, std::string key);
  // Each listener is kept once, in order of registration; empty ones are
  // ignored.
  void addResRefreshListener(std::shared_ptr<AssetraResRefreshListener> listener);
  void removeResRefreshListener(std::shared_ptr<AssetraResRefreshListener> listener);

  // The service's reports (through the link start registers).
  void OnLocalDataInitComplete(int code) override;
  void OnDataAdd(std::string key, konfa::KonfaData data) override;
  void OnDataChange(std::string key, konfa::KonfaData oldData,
                    konfa::KonfaData newData) override;
  void OnDataDelete(std::string key) override;
  void OnBizDataUpdate(const std::string& bizData) override;
  void OnAllDataUpdated() override;

 private:
  class ServiceLink;
  struct RecordRead {
    std::shared_ptr<AssetraConfigItem> record;
    bool refused = false;  // a record came, but its id cannot name a folder
  };

  // The service until stop; empty afterwards.
  std::shared_ptr<konfa::KonfaService> liveService() const;
  std::map<std::string, std::string> customProperties() const;
  RecordRead readRecord(const std::string& resId);
  void finishSingleFetch(const std::string& resId, bool taskMode, int code,
                         const ConfigCompletion& completion);
  static ModelMap modelsOf(const ConfigMap& configs);

  std::atomic<bool> localDataLoaded_{false};
  const std::shared_ptr<AssetraParam> param_;
  const std::shared_ptr<AssetraAppInfo> appInfo_;
  // Fixed after construction, except the custom properties, which are
  // read and written under propertiesMutex_.
  konfa::KonfaConfig config_;
  mutable std::mutex propertiesMutex_;
  // Kept alive here: the configuration client holds its log weakly.
  std::shared_ptr<konfa::LogImpl> konfaLog_;
  AssetraSharedSlot<konfa::KonfaService> service_;
  bool serviceReady_ = false;  // written once by the constructor
  // Shared with every pending pull's callback: set by stop.
  const std::shared_ptr<std::atomic<bool>> stopped_;
  std::mutex lifecycleMutex_;  // start and stop
  std::shared_ptr<ServiceLink> link_;
  std::mutex listenerMutex_;
  std::vector<std::shared_ptr<AssetraResRefreshListener>> refreshListeners_;
};
