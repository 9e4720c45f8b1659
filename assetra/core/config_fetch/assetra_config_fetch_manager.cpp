/*
 * Turns fetch requests into calls on a configuration service, and the values it returns into
 * records, models or errors. The constructor configures and initialises the service; start() then
 * registers a link through which the service reports back, and local lookups of single records
 * stay empty until the local-data report has come. Each call takes its own shared pointer to the
 * service, and the fetch callbacks check a shared stop flag before they answer. Once stop() has
 * run, new calls return without calling their completion. Separate mutexes guard the start and
 * stop state, the custom properties and the refresh listeners.
 */
#include "assetra/core/config_fetch/assetra_config_fetch_manager.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/assetra_log.h"
#include "assetra/core/local/assetra_res_refresh_listener.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/util/assetra_path_rules.h"
#include "konfa/deps_impl/log_impl.h"
#include "konfa/konfa_mgr.h"

namespace constants = assetra_constants;

namespace {

constexpr int kForwardedLogLevel = 3;
// The configuration client's "not fully initialised".
constexpr int kServiceNotReadyCode = 501;

constexpr char kSingleFetchText[] = "fetchConfigWithResId";
constexpr char kSceneFetchFailText[] = "RequestBatchRemoteDataByScene fail";
constexpr char kKeysFetchFailText[] = "updateConfigWithKeys fail";

// A whole base-10 number within 64 bits (leading blanks and a sign
// allowed, nothing after the digits).
bool parseSceneId(const std::string& text, int64_t* out) {
  // stoll reports bad input by throwing, so both exceptions become false and *out is left alone.
  // Empty text throws invalid_argument, and 9223372036854775808, one past the 64-bit maximum,
  // throws out_of_range.
  try {
    size_t used = 0;
    const long long value = std::stoll(text, &used, 10);
    // "42" uses 2 of 2 characters and passes; "42a" also converts to 42 but uses 2 of 3, so it is
    // refused.
    if (used != text.size()) return false;
    *out = value;
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  } catch (const std::out_of_range&) {
    return false;
  }
}

// A record from a configuration value. Its local paths are left empty:
// only installation sets them, never the service.
std::shared_ptr<AssetraConfigItem> recordFromValue(const std::string& valueText) {
  auto record = std::make_shared<AssetraConfigItem>(valueText);
  record->homeDirectory.clear();
  record->relativeLocalPath.clear();
  record->sourceRelativeLocalPath.clear();
  return record;
}

// Its id ends up in folder and file names.
bool usableRecord(const std::shared_ptr<AssetraConfigItem>& record, const std::string& key) {
  // The id checked is the one inside the value, not the key it was stored under; nothing here
  // requires the two to be equal, and the key serves only the log line.
  if (AssetraPathRules::isSafePathComponent(record->id)) return true;
  ASSETRA_LOG(kForwardedLogLevel, "AssetraConfigFetchManager::usableRecord",
              "record of key " + key + " refused: its id cannot name a folder");
  return false;
}

}  // namespace

// What the service holds as listener: it reaches the manager only while
// someone else keeps the manager alive.
class AssetraConfigFetchManager::ServiceLink : public konfa::ILocalDataInitListener,
                                               public konfa::IDataChangeListener {
 public:
  explicit ServiceLink(std::weak_ptr<AssetraConfigFetchManager> manager)
      : manager_(std::move(manager)) {}

  void OnLocalDataInitComplete(int code) override {
    // The strong pointer keeps the manager whole until the call returns. Should it be the last one
    // left, the destructor, and with it stop(), runs here on the service's calling thread.
    if (auto manager = manager_.lock()) manager->OnLocalDataInitComplete(code);
  }
  void OnDataAdd(std::string key, konfa::KonfaData data) override {
    if (auto manager = manager_.lock()) manager->OnDataAdd(std::move(key), std::move(data));
  }
  void OnDataChange(std::string key, konfa::KonfaData oldData,
                    konfa::KonfaData newData) override {
    if (auto manager = manager_.lock()) {
      manager->OnDataChange(std::move(key), std::move(oldData), std::move(newData));
    }
  }
  void OnDataDelete(std::string key) override {
    if (auto manager = manager_.lock()) manager->OnDataDelete(std::move(key));
  }
  void OnBizDataUpdate(const std::string& bizData) override {
    if (auto manager = manager_.lock()) manager->OnBizDataUpdate(bizData);
  }
  void OnAllDataUpdated() override {
    if (auto manager = manager_.lock()) manager->OnAllDataUpdated();
  }

 private:
  // Never changed after construction, so several threads may call lock() on it without a mutex.
  const std::weak_ptr<AssetraConfigFetchManager> manager_;
};

AssetraConfigFetchManager::AssetraConfigFetchManager(std::shared_ptr<AssetraParam> param,
                                                     std::shared_ptr<AssetraAppInfo> appInfo)
    : AssetraConfigFetchManager(std::move(param), std::move(appInfo),
                                konfa::DependencyInjector()) {}

// A failed service initialisation does not throw: the manager is still made, with serviceReady_
// false. The stop flag lives in its own shared object because request callbacks hold it too and
// may read it after the manager is gone.
AssetraConfigFetchManager::AssetraConfigFetchManager(
    std::shared_ptr<AssetraParam> param, std::shared_ptr<AssetraAppInfo> appInfo,
    konfa::DependencyInjector serviceDependencies)
    : param_(std::move(param)),
      appInfo_(std::move(appInfo)),
      stopped_(std::make_shared<std::atomic<bool>>(false)) {
  if (!param_ || !appInfo_) {
    throw std::invalid_argument("AssetraConfigFetchManager needs parameters and app info");
  }
  // Must follow the check above, as it dereferences both arguments.
  config_ = buildKonfaConfig(*param_, *appInfo_);

  konfaLog_ = std::make_shared<konfa::LogImpl>();
  // Whatever the line's own level: these are the configuration client's
  // lines, not the resource client's.
  konfaLog_->SetLevelLogSink([](int, const std::string& line) {
    // The sink captures nothing, so a line that arrives after the manager has gone is still
    // handled.
    ASSETRA_LOG(kForwardedLogLevel, "AssetraConfigFetchManager::konfaLog", line);
  });
  auto service = std::make_shared<konfa::KonfaService>();
  // Replaces any log the caller put into the dependencies, and has to happen before they are moved
  // into Init.
  serviceDependencies.log = konfaLog_;
  serviceReady_ = service->Init(param_->kvRootPath, config_, std::move(serviceDependencies));
  if (!serviceReady_) {
    ASSETRA_LOG(4, "AssetraConfigFetchManager::AssetraConfigFetchManager",
                "configuration client init failed; fetches answer 501");
  }
  // Stored even after a failed initialisation: liveService() then stays non-empty, so calls can
  // still answer their completions instead of returning silently.
  service_.store(std::move(service));
}

// Harmless after an explicit stop(): the second run finds the service pointer already empty and
// returns early. stop() may run in a destructor because it does not use shared_from_this().
AssetraConfigFetchManager::~AssetraConfigFetchManager() { stop(); }

konfa::KonfaConfig AssetraConfigFetchManager::buildKonfaConfig(const AssetraParam& param,
                                                               const AssetraAppInfo& appInfo) {
  konfa::KonfaConfig config;
  config.system_id = constants::kKonfaSystemId;
  config.platform = param.platform;
  config.logic_environment = konfaEnvironment(appInfo.env);
  config.app_id = appInfo.appId;
  config.app_key = appInfo.appKey;
  // The common target becomes 0, and the app target becomes 2 with altAppTarget set and 1 without
  // it. Any other target also becomes 1, whatever altAppTarget says.
  if (appInfo.target == AssetraTargetCommon) {
    config.target = 0;
  } else if (appInfo.target == AssetraTargetApp) {
    config.target = param.altAppTarget ? 2 : 1;
  } else {
    config.target = 1;
  }
  config.user_id = param.lumid;
  config.lumid = param.lumid;
  config.app_version = param.appVersion;
  config.os_version = param.systemVersion;
  // Only the test and pre-release values pass through. Every other number, unknown ones included,
  // is taken as production.
  const int32_t host = param.hostEnvironment;
  config.host_environment =
      host == KN_HOST_ENV_TEST || host == KN_HOST_ENV_PRE_RELEASE
          ? static_cast<KNHostEnvironment>(host)
          : KN_HOST_ENV_PRODUCTION;
  config.is_debug_package = param.isDebugPackage;
  config.start_flags = param.startFlags;
  config.update_interval = param.updateInterval;
  // A copy: requests send the map held in config_, so later changes to the parameter record's own
  // map do not reach them, while setCustomPropertyValue does.
  config.custom_properties = param.customProperties;
  config.storage_id_suffix = param.storageIdSuffix;
  return config;
}

// "test" becomes "1" and "online" becomes the empty text; any other word, such as "beta", is
// handed on unchanged.
std::string AssetraConfigFetchManager::konfaEnvironment(const std::string& env) {
  if (env == constants::kEnvTest) return constants::kKonfaEnvTest;
  if (env == constants::kEnvOnline) return constants::kKonfaEnvOnline;
  return env;
}

void AssetraConfigFetchManager::start() {
  // Throws std::bad_weak_ptr unless a shared_ptr already owns the manager, which is why the
  // constructor cannot do this registration itself.
  const std::shared_ptr<AssetraConfigFetchManager> self = shared_from_this();
  std::shared_ptr<ServiceLink> link;
  std::shared_ptr<konfa::KonfaService> service;
  {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    service = liveService();
    // A second start finds link_ set and registers nothing twice; after stop() there is no live
    // service, so a manager cannot be started again.
    if (!service || link_) return;
    link_ = std::make_shared<ServiceLink>(self);
    link = link_;
  }
  // The local-data report may come during the second call, on this thread.
  service->AddDataChangeListener(link);
  // Comes second so that the data listener is already in place when the local-data report arrives.
  // Both calls run without lifecycleMutex_, so a report delivered on this thread may lead to
  // stop() without a deadlock.
  service->AddLocalDataInitListener(link);
}

void AssetraConfigFetchManager::stop() {
  std::shared_ptr<konfa::KonfaService> service;
  std::shared_ptr<ServiceLink> link;
  {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    // Raised before the service is taken away, so callbacks that arrive while the service is being
    // shut down see it and leave their completions uncalled.
    stopped_->store(true);
    // The exchange hands the service to one caller only, so concurrent or repeated stops reach
    // Destroy() once.
    service = service_.exchange(nullptr);
    link = std::move(link_);
  }
  std::vector<std::shared_ptr<AssetraResRefreshListener>> listeners;  // released unlocked
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    listeners.swap(refreshListeners_);
  }
  if (!service) return;
  // Empty when start() never ran; there is then nothing to unregister, but the service must still
  // be destroyed.
  if (link) {
    service->RemoveDataChangeListener(link);
    service->RemoveLocalDataInitListener(link);
  }
  // Runs with no mutex held, so a callback that comes during the shutdown can take either lock.
  service->Destroy();
}

// The returned pointer keeps the service object alive for the caller's whole call, even if stop()
// drops the manager's own reference meanwhile. Callers test it for null once and then use their
// copy, never service_ directly.
std::shared_ptr<konfa::KonfaService> AssetraConfigFetchManager::liveService() const {
  if (stopped_->load()) return nullptr;
  return service_.load();
}

// Returns a snapshot, so a request already sent is not affected by a later setCustomPropertyValue.
std::map<std::string, std::string> AssetraConfigFetchManager::customProperties() const {
  std::lock_guard<std::mutex> lock(propertiesMutex_);
  return config_.custom_properties;
}

void AssetraConfigFetchManager::fetchConfigWithResId(std::string resId, std::string taskId,
                                                     AssetraLoadMode mode,
                                                     ConfigCompletion completion) {
  (void)taskId;  // a task load fetches its resource's record like any other
  const std::shared_ptr<konfa::KonfaService> service = liveService();
  if (!service) return;
  if (!serviceReady_) {
    if (completion) completion(nullptr, AssetraError::errorWithCode(kServiceNotReadyCode,
                                                                    kSingleFetchText));
    return;
  }
  // Every mode but RealTimeUpdate is content with a locally held record. The completion then runs
  // on the calling thread before this method returns, and no request is sent.
  if (mode != AssetraLoadMode::RealTimeUpdate) {
    RecordRead local = readRecord(resId);
    if (local.record) {
      if (completion) completion(std::move(local.record), nullptr);
      return;
    }
  }
  // Weak, so that a pending request does not keep the manager alive.
  const std::weak_ptr<AssetraConfigFetchManager> weak = shared_from_this();
  const bool taskMode = mode == AssetraLoadMode::Task;
  service->RequestSingleRemoteDataByKey(
      resId, customProperties(),
      [weak, stopped = stopped_, resId, taskMode, completion = std::move(completion)](
          int code, int, konfa::KonfaDataList) {
        // Checked apart from the weak pointer, because a stopped manager may still be owned by
        // someone.
        if (stopped->load()) return;
        const std::shared_ptr<AssetraConfigFetchManager> self = weak.lock();
        if (!self) return;
        self->finishSingleFetch(resId, taskMode, code, completion);
      });
}

void AssetraConfigFetchManager::finishSingleFetch(const std::string& resId, bool taskMode,
                                                  int code, const ConfigCompletion& completion) {
  // The answer's own data list is ignored: the record is read back from the service's local data.
  // A failed request can therefore still deliver the record held from before, together with the
  // error of its code.
  RecordRead read = readRecord(resId);
  std::shared_ptr<AssetraError> error;
  // A refused record outranks the request's code. Otherwise a task load that ends with code 0 but
  // no record gets 1004, while the other modes pass the 0 on to errorWithCode and complete without
  // a record.
  if (read.refused) {
    error = AssetraError::errorWithCode(constants::kInvalidDataCode, constants::kInvalidDataText);
  } else if (taskMode && code == 0 && !read.record) {
    error = AssetraError::errorWithCode(constants::kEmptyDataCode, constants::kEmptyDataText);
  } else {
    error = AssetraError::errorWithCode(code, kSingleFetchText);
  }
  if (completion) completion(std::move(read.record), std::move(error));
}

void AssetraConfigFetchManager::fetchConfigsWithSceneId(std::string sceneId,
                                                        SceneCompletion completion) {
  const std::shared_ptr<konfa::KonfaService> service = liveService();
  if (!service) return;
  int64_t sceneNumber = 0;
  // Checked before readiness, so a malformed scene id is answered with 1009 even when the service
  // failed to initialise.
  if (!parseSceneId(sceneId, &sceneNumber)) {
    if (completion) {
      completion({}, AssetraError::errorWithCode(constants::kInvalidIdCode,
                                                 constants::kInvalidSceneIdText));
    }
    return;
  }
  if (!serviceReady_) {
    if (completion) {
      completion({}, AssetraError::withDescription(constants::kLocalResErrorDomain,
                                                   kServiceNotReadyCode, kSceneFetchFailText));
    }
    return;
  }
  // The callback needs only the answer's keys, so it captures the stop flag and the completion but
  // no pointer to the manager.
  service->RequestBatchRemoteDataByScene(
      sceneNumber, customProperties(),
      [stopped = stopped_, completion = std::move(completion)](int code, int,
                                                              konfa::KonfaDataList items) {
        if (stopped->load() || !completion) return;
        std::vector<std::string> resIds;
        for (const auto& item : items) {
          // Order and repeats are kept as the service sent them; only empty items and empty keys
          // are dropped.
          if (item && !item->key.empty()) resIds.push_back(item->key);
        }
        // The ids are delivered with or without an error. Only a positive code makes one: 0 and
        // negative codes give a null error.
        completion(std::move(resIds),
                   code > 0 ? AssetraError::withDescription(constants::kLocalResErrorDomain, code,
                                                            kSceneFetchFailText)
                            : nullptr);
      });
}

void AssetraConfigFetchManager::updateAllConfigsWithCompleted(AllConfigsCompletion completion) {
  const std::shared_ptr<konfa::KonfaService> service = liveService();
  if (!service) return;
  if (!serviceReady_) {
    // This completion has no error parameter, so a service that is not ready is answered with
    // whatever records it can still list.
    if (completion) completion(modelsOf(allConfigItems()));
    return;
  }
  const std::weak_ptr<AssetraConfigFetchManager> weak = shared_from_this();
  // The callback ignores the result codes and the returned list, and reads the service's whole
  // local map instead. After a failed request the completion thus gets the records already held.
  service->RequestFullRemoteData(
      customProperties(),
      [weak, stopped = stopped_, completion = std::move(completion)](int, int,
                                                                    konfa::KonfaDataList) {
        if (stopped->load()) return;
        const std::shared_ptr<AssetraConfigFetchManager> self = weak.lock();
        if (!self) return;
        ModelMap models = modelsOf(self->allConfigItems());
        if (completion) completion(std::move(models));
      });
}

void AssetraConfigFetchManager::updateConfigWithKeys(std::vector<std::string> keys,
                                                     KeysCompletion completion) {
  const std::shared_ptr<konfa::KonfaService> service = liveService();
  if (!service) return;
  // Nothing to ask for counts as success and is answered at once, before the readiness check, so
  // an empty list never yields 501.
  if (keys.empty()) {
    if (completion) completion({}, nullptr);
    return;
  }
  if (!serviceReady_) {
    if (completion) {
      completion({}, AssetraError::withDescription(constants::kLocalResErrorDomain,
                                                   kServiceNotReadyCode, kKeysFetchFailText));
    }
    return;
  }
  const std::weak_ptr<AssetraConfigFetchManager> weak = shared_from_this();
  service->RequestRemoteDataByKeys(
      keys, customProperties(),
      [weak, stopped = stopped_, completion = std::move(completion)](
          int code, int, konfa::KonfaDataList items) {
        // The manager's members are not used below, so testing that it still exists is enough; no
        // strong pointer is taken.
        if (stopped->load() || weak.expired()) return;
        ModelMap models;
        for (const auto& item : items) {
          if (!item || item->key.empty() || item->config_value.empty()) continue;
          std::shared_ptr<AssetraConfigItem> record = recordFromValue(item->config_value);
          // Records come from the answer itself, not from the local data as in a single fetch. A
          // refused one is logged and left out without an error, and when two items share a key
          // the later one wins.
          if (usableRecord(record, item->key)) models[item->key] = std::move(record);
        }
        if (completion) {
          // Any non-zero code, negative ones included, makes an error, and the models gathered so
          // far go along with it.
          completion(std::move(models),
                     code != 0 ? AssetraError::withDescription(constants::kLocalResErrorDomain,
                                                               code, kKeysFetchFailText)
                               : nullptr);
        }
      });
}

AssetraConfigFetchManager::RecordRead AssetraConfigFetchManager::readRecord(
    const std::string& resId) {
  // Three outcomes: a record; refused, when a value exists but its id cannot name a folder; or
  // neither, when there is no value, no live service or no local-data report yet.
  // finishSingleFetch relies on the difference between the last two.
  RecordRead read;
  if (!localDataLoaded_.load()) return read;
  const std::shared_ptr<konfa::KonfaService> service = liveService();
  if (!service) return read;
  const std::shared_ptr<konfa::KonfaData> item = service->SyncGetKonfaDataByKey(resId);
  if (!item || item->config_value.empty()) return read;
  std::shared_ptr<AssetraConfigItem> record = recordFromValue(item->config_value);
  if (usableRecord(record, resId)) {
    read.record = std::move(record);
  } else {
    read.refused = true;
  }
  return read;
}

std::shared_ptr<AssetraConfigItem> AssetraConfigFetchManager::fetchedConfigWithResId(
    std::string resId) {
  // Drops the refused mark, so the caller sees a refused record and a missing one alike as empty.
  return readRecord(resId).record;
}

AssetraConfigFetchManager::ConfigMap AssetraConfigFetchManager::allConfigItems() {
  ConfigMap configs;
  const std::shared_ptr<konfa::KonfaService> service = liveService();
  if (!service) return configs;
  // Unlike readRecord, this does not wait for the local-data report. Each call parses every value
  // again, so two calls never share record objects, and the cost grows with the whole map.
  for (const auto& [key, item] : service->SyncGetKonfaAllDataMap()) {
    // An empty value would give a record without an id: never usable.
    if (!item || item->config_value.empty()) continue;
    std::shared_ptr<AssetraConfigItem> record = recordFromValue(item->config_value);
    if (usableRecord(record, key)) configs.emplace(key, std::move(record));
  }
  return configs;
}

AssetraConfigFetchManager::ModelMap AssetraConfigFetchManager::modelsOf(
    const ConfigMap& configs) {
  ModelMap models;
  for (const auto& [key, record] : configs) {
    // Maps from allConfigItems hold no empty records; the check covers a map built elsewhere.
    if (record) models.emplace(key, record);
  }
  return models;
}

void AssetraConfigFetchManager::switchDeviceId(std::string deviceId,
                                               std::function<void(int)> completion) {
  const std::shared_ptr<konfa::KonfaService> service = liveService();
  if (!service) return;
  if (!serviceReady_) {
    if (completion) completion(kServiceNotReadyCode);
    return;
  }
  // The completion goes straight to the service, without the stop-flag check that wraps the fetch
  // callbacks.
  service->SwitchDeviceId(deviceId, std::move(completion));
}

void AssetraConfigFetchManager::setCustomPropertyValue(std::string value, std::string key) {
  // An empty value is ignored rather than stored, so this method can replace a property but not
  // clear it.
  if (value.empty() || key.empty()) return;
  std::lock_guard<std::mutex> lock(propertiesMutex_);
  config_.custom_properties[std::move(key)] = std::move(value);
}

void AssetraConfigFetchManager::addResRefreshListener(
    std::shared_ptr<AssetraResRefreshListener> listener) {
  if (!listener || stopped_->load()) return;
  std::lock_guard<std::mutex> lock(listenerMutex_);
  // Compared by pointer, so a listener added twice is still called once per update.
  if (std::find(refreshListeners_.begin(), refreshListeners_.end(), listener) !=
      refreshListeners_.end()) {
    return;
  }
  refreshListeners_.push_back(std::move(listener));
}

void AssetraConfigFetchManager::removeResRefreshListener(
    std::shared_ptr<AssetraResRefreshListener> listener) {
  if (!listener) return;
  // Declared before the lock guard and therefore destroyed after it, so these references go once
  // the mutex is free.
  std::vector<std::shared_ptr<AssetraResRefreshListener>> removed;  // released unlocked
  std::lock_guard<std::mutex> lock(listenerMutex_);
  const auto first =
      std::stable_partition(refreshListeners_.begin(), refreshListeners_.end(),
                            [&](const auto& entry) { return entry != listener; });
  removed.assign(std::make_move_iterator(first), std::make_move_iterator(refreshListeners_.end()));
  refreshListeners_.erase(first, refreshListeners_.end());
}

void AssetraConfigFetchManager::OnLocalDataInitComplete(int code) {
  // Set whatever the code says: a report with an error code also opens readRecord, which then
  // returns what the service holds.
  localDataLoaded_.store(true);
  std::cout << "OnLocalDataInitComplete error_code: " << code << std::endl;
}

// Changes to single keys are deliberately without effect here; refresh listeners hear only of a
// completed update, through OnAllDataUpdated.
void AssetraConfigFetchManager::OnDataAdd(std::string, konfa::KonfaData) {}
void AssetraConfigFetchManager::OnDataChange(std::string, konfa::KonfaData, konfa::KonfaData) {}
void AssetraConfigFetchManager::OnDataDelete(std::string) {}
void AssetraConfigFetchManager::OnBizDataUpdate(const std::string&) {}

void AssetraConfigFetchManager::OnAllDataUpdated() {
  if (stopped_->load()) return;
  std::vector<std::shared_ptr<AssetraResRefreshListener>> listeners;
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    // Copied so that the listeners run unlocked: one may add or remove listeners, itself included,
    // without a deadlock. The copy keeps them alive, and one removed meanwhile may still get this
    // call.
    listeners = refreshListeners_;
  }
  for (const auto& listener : listeners) {
    if (!listener) continue;
    // Built anew for each listener, so none shares its map or records with another.
    listener->onResConfigInfoPullTypeAllFinished(modelsOf(allConfigItems()));
  }
}
