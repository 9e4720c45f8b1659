#include "konfa/konfa_mgr.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>

#include "ka_version.h"
#include "konfa/core/create_konfa.h"
#include "konfa/core/internal/util/log.h"
#include "konfa/deps_impl/kv/konfa_tessel_factory_impl.h"
#include "konfa/deps_impl/log_impl.h"
#include "konfa/deps_impl/network_impl.h"
#include "konfa/konfa_manager.h"

namespace konfa {
namespace {

constexpr char kSdkVersion[] = "0.3.0";
static_assert(std::string_view(KA_VERSION_STRING) == kSdkVersion,
              "the SDK version follows the project version");

constexpr int kNotInitialised = 501;

// The no-core line, under the name of the operation that was refused.
void LogNoCore(const char* operation) {
  LogPrint(kLogError, SourceBaseName(__FILE__), __LINE__, operation, "konfa_ is null");
}

void LogConfiguration(const KonfaConfig& config) {
  const auto info = [](const char* format, const auto&... args) {
    LogPrint(kLogInfo, SourceBaseName(__FILE__), __LINE__, "Init", format, args...);
  };
  info("app_id=%s, system_id=%d, app_id=%s, logic_environment=%s, platform=%d, language=%s, "
       "sdk_version=%s, user_id=%s, app_version=%s, os_version=%s, bundle_id=%s\n",
       config.app_id, static_cast<int>(config.system_id), config.app_id,
       config.logic_environment, static_cast<int>(config.platform), config.language,
       config.sdk_version, config.user_id, config.app_version, config.os_version,
       config.bundle_id);
  const KonfaZelBizSettings& zel = config.zel_biz_settings;
  for (const int64_t scene_id : zel.scene_ids) {
    info("sceneId=%lld\n", static_cast<long long>(scene_id));
  }
  info("configType=%d, zel_sdk_version=%s\n", static_cast<int>(zel.config_type),
       zel.zel_sdk_version);
  for (const auto& [key, value] : zel.model_params) {
    info("Model Params key=%s, value=%s\n", key, value);
  }
  for (const auto& [key, value] : zel.extra_params) {
    info("Extra Params key=%s, value=%s\n", key, value);
  }
}

// Answers for the calls of a destroyed facade: a manager that never gets a
// core.
std::shared_ptr<KonfaManager> InertManager() {
  static const std::shared_ptr<KonfaManager> inert = std::make_shared<KonfaManager>();
  return inert;
}

}  // namespace

const char* KonfaSDKVersion() { return kSdkVersion; }

// What the core holds as its data-change listener: it reaches the manager
// only while the manager lives, and the manager unregisters it before it
// lets go of the core.
class KonfaManager::CoreListener : public IDataChangeListener {
 public:
  explicit CoreListener(std::weak_ptr<KonfaManager> manager) : manager_(std::move(manager)) {}

  void OnDataAdd(std::string key, KonfaData data) override {
    if (auto manager = manager_.lock()) manager->OnDataAdd(std::move(key), std::move(data));
  }
  void OnDataChange(std::string key, KonfaData old_data, KonfaData new_data) override {
    if (auto manager = manager_.lock()) {
      manager->OnDataChange(std::move(key), std::move(old_data), std::move(new_data));
    }
  }
  void OnDataDelete(std::string key) override {
    if (auto manager = manager_.lock()) manager->OnDataDelete(std::move(key));
  }
  void OnBizDataUpdate(const std::string& biz_data) override {
    if (auto manager = manager_.lock()) manager->OnBizDataUpdate(biz_data);
  }
  void OnAllDataUpdated() override {
    if (auto manager = manager_.lock()) manager->OnAllDataUpdated();
  }

 private:
  const std::weak_ptr<KonfaManager> manager_;
};

template <typename ResultInterface>
void KonfaPendingPull<ResultInterface>::OnSuccess(int32_t code, KonfaDataList items) {
  Report(code, std::move(items));
}

template <typename ResultInterface>
void KonfaPendingPull<ResultInterface>::OnFail(int32_t code) {
  Report(code, KonfaDataList());
}

template <typename ResultInterface>
void KonfaPendingPull<ResultInterface>::Report(int32_t code, KonfaDataList items) {
  const auto self = this->weak_from_this().lock();
  try {
    if (callback_) callback_(code, 0, std::move(items));
  } catch (const std::exception& e) {
    KONFA_LOGE("Exception in pull callback: %s", e.what());
  } catch (...) {
    KONFA_LOGE("Unknown exception in pull callback");
  }
  // This thread may hold the manager's last share once the lock below
  // ends; nothing of the holder is touched after that.
  if (auto manager = manager_.lock()) manager->RemovePending(self);
}

KonfaManager::KonfaManager() = default;

KonfaManager::KonfaManager(NetworkMonitor::SourceFactory monitor_source)
    : network_monitor_(std::move(monitor_source)) {}

KonfaManager::~KonfaManager() { Shutdown(); }

void KonfaManager::Shutdown() {
  if (shut_down_.exchange(true)) return;
  // On their own thread both only ask the thread to end and leave it.
  scheduled_pull_.Stop();
  network_monitor_.Stop();
  {
    // Released with no lock held: a holder or listener may be the last
    // reference to host objects.
    std::vector<std::shared_ptr<KonfaRequestFullListener>> full;
    std::vector<std::shared_ptr<KonfaRequestBatchListener>> batch;
    std::vector<std::shared_ptr<KonfaRequestSingleListener>> single;
    std::vector<std::shared_ptr<IDataChangeListener>> listeners;
    std::vector<std::shared_ptr<ILocalDataInitListener>> early;
    std::unique_lock<std::shared_mutex> lock(listeners_mutex_);
    full.swap(full_listeners_);
    batch.swap(batch_listeners_);
    single.swap(single_listeners_);
    listeners.swap(data_change_listeners_);
    early.swap(early_init_listeners_);
    lock.unlock();
  }
  // The pending pulls' requests hold their holders only weakly, so the 500
  // of the core's Destroy reaches no host callback. Destroy waits for the
  // core's callbacks on other threads, the fan-outs to host listeners and
  // a holder already reporting among them.
  if (konfa_) konfa_->Destroy();
}

bool KonfaManager::Init(std::string db_root_path, KonfaConfig config,
                        DependencyInjector injector) {
  {
    std::unique_lock<std::mutex> lock(init_mutex_);
    if (init_state_ != InitState::kNotCalled) {
      KONFA_LOGW("Init was called before; nothing changes");
      if (init_thread_ != std::this_thread::get_id()) {
        init_done_.wait(lock, [this] { return init_state_ == InitState::kDone; });
      }
      return init_result_;
    }
    init_state_ = InitState::kRunning;
    init_thread_ = std::this_thread::get_id();
  }
  const bool result = InitOnce(std::move(db_root_path), std::move(config), std::move(injector));
  {
    std::lock_guard<std::mutex> lock(init_mutex_);
    init_state_ = InitState::kDone;
    init_result_ = result;
    init_done_.notify_all();
  }
  return result;
}

bool KonfaManager::InitOnce(std::string db_root_path, KonfaConfig config,
                            DependencyInjector injector) {
  DependencyInjector dependencies = injector;
  if (!dependencies.log) {
    default_log_ = std::make_shared<LogImpl>();
    dependencies.log = default_log_;
  }
  // As the host gave it: without a log of the host's, nothing is written.
  SetLogDelegate(injector.log);
  LogConfiguration(config);
  if (!dependencies.network) {
    default_network_ = std::make_shared<NetworkImpl>();
    dependencies.network = default_network_;
  }
  if (!dependencies.kv_factory) {
    std::shared_ptr<KNTesselFactoryImpl> factory = KNTesselFactoryImpl::sharedInstance();
    factory->initializeKVStorage(db_root_path);
    default_kv_factory_ = factory;
    dependencies.kv_factory = default_kv_factory_;
  }
  KONFA_LOGI("db_root_path = %s", db_root_path);

  konfa_ = CreateKonfa(config, dependencies);
  std::vector<std::shared_ptr<ILocalDataInitListener>> early;
  {
    std::unique_lock<std::shared_mutex> lock(listeners_mutex_);
    early.swap(early_init_listeners_);
    core_attached_ = true;
  }
  for (auto& listener : early) konfa_->AddLocalDataInitListener(std::move(listener));
  const bool result = konfa_->Init();
  if (result) {
    core_listener_ = std::make_shared<CoreListener>(weak_from_this());
    konfa_->AddDataChangeListener(core_listener_.get());
    KONFA_LOGI("KonfaService init success");
  } else {
    KONFA_LOGE("KonfaService init fail");
  }

  if (config.start_flags & 2) StartScheduledPull(config.update_interval);
  if (config.start_flags & 1) {
    RequestFullRemoteData(kTriggerStartFlag, config.custom_properties, nullptr);
  }
  if (config.start_flags & 8) StartNetworkMonitor(config.custom_properties);
  return result;
}

void KonfaManager::StartScheduledPull(int seconds) {
  if (shut_down_) return;
  scheduled_pull_.SetPull([weak = weak_from_this()] {
    const auto manager = weak.lock();
    if (!manager || !manager->konfa_) return;
    manager->RequestFullRemoteData(kTriggerPeriodic, manager->konfa_->GetCustomProperties(),
                                   nullptr);
  });
  scheduled_pull_.Start(seconds);
  // A Shutdown that came meanwhile may have stopped the loop before this
  // one started: it sets the flag first, so one of the two stops it.
  if (shut_down_) scheduled_pull_.Stop();
}

void KonfaManager::StartNetworkMonitor(KonfaParams init_properties) {
  network_monitor_.SetNetworkChangedCallback(
      [weak = weak_from_this(), properties = std::move(init_properties)] {
        const auto manager = weak.lock();
        if (!manager) return;
        LogPrint(kLogInfo, SourceBaseName(__FILE__), __LINE__, "operator ()",
                 "Network changed, requesting full remote data...");
        manager->RequestFullRemoteData(kTriggerNetworkRegained, properties, nullptr);
      });
  network_monitor_.Start();
}

std::shared_ptr<KonfaData> KonfaManager::GetKonfaDataByKey(const std::string& key) {
  if (!konfa_) {
    LogNoCore("GetKonfaDataByKey");
    return nullptr;
  }
  return konfa_->GetKonfaDataByKey(key);
}

void KonfaManager::GetKonfaDataByKey(const std::string& key, KonfaDataCallback callback) {
  if (!konfa_) {
    LogNoCore("GetKonfaDataByKey");
    if (callback) callback(kNotInitialised, nullptr);
    return;
  }
  // An empty callback goes on as it is: the core refuses it.
  konfa_->GetKonfaDataByKey(key, std::move(callback));
}

bool KonfaManager::RemoveKonfaDataByKey(const std::string& key) {
  if (!konfa_) {
    LogNoCore("RemoveKonfaDataByKey");
    return false;
  }
  return konfa_->RemoveKonfaDataByKey(key);
}

bool KonfaManager::GetKonfaAllDataMap(KonfaDataMapCallback callback) {
  if (!konfa_) {
    LogNoCore("GetKonfaAllDataMap");
    if (callback) callback(kNotInitialised, KonfaDataMap());
    return false;
  }
  return konfa_->GetKonfaAllDataMap(std::move(callback));
}

KonfaDataMap KonfaManager::SyncGetKonfaAllDataMap() {
  if (!konfa_) {
    LogNoCore("SyncGetKonfaAllDataMap");
    return KonfaDataMap();
  }
  return konfa_->SyncGetKonfaAllDataMap();
}

void KonfaManager::clearAllCache() {
  if (!konfa_) {
    LogNoCore("clearAllCache");
    return;
  }
  konfa_->clearAllCache();
}

void KonfaManager::RequestFullRemoteData(KonfaParams params, KonfaPullCallback callback) {
  RequestFullRemoteData(kTriggerHost, std::move(params), std::move(callback));
}

template <typename Holder, typename Send>
void KonfaManager::Pull(std::vector<std::shared_ptr<Holder>>& list, const char* operation,
                        KonfaPullCallback callback, const Send& send) {
  if (!konfa_) {
    LogNoCore(operation);
    if (callback) callback(kNotInitialised, 0, KonfaDataList());
    return;
  }
  auto holder = std::make_shared<Holder>(weak_from_this(), std::move(callback));
  // Listed first: the core may report before it returns.
  {
    std::unique_lock<std::shared_mutex> lock(listeners_mutex_);
    list.push_back(holder);
  }
  if (send(holder)) return;
  Unlist(list, holder);
  LogPrint(kLogError, SourceBaseName(__FILE__), __LINE__, operation, "%s fail", operation);
}

void KonfaManager::RequestFullRemoteData(int trigger, KonfaParams params,
                                         KonfaPullCallback callback) {
  Pull(full_listeners_, "RequestFullRemoteData", std::move(callback),
       [&](const std::shared_ptr<KonfaRequestFullListener>& holder) {
         if (!konfa_->RequestFullRemoteData(trigger, params, holder)) return false;
         // Host pulls and the start pull set what the periodic pull sends.
         if (trigger == kTriggerStartFlag || trigger == kTriggerHost) {
           konfa_->SetCustomProperties(params);
         }
         return true;
       });
}

void KonfaManager::RequestBatchRemoteDataByScene(std::vector<int64_t> scene_ids,
                                                 KonfaParams params, KonfaPullCallback callback) {
  Pull(batch_listeners_, "RequestBatchRemoteDataByScene", std::move(callback),
       [&](const std::shared_ptr<KonfaRequestBatchListener>& holder) {
         return konfa_->RequestBatchRemoteDataByScene(std::move(scene_ids), std::move(params),
                                                      holder);
       });
}

void KonfaManager::RequestRemoteDataByKeys(std::vector<std::string> keys, KonfaParams params,
                                           KonfaPullCallback callback) {
  Pull(single_listeners_, "RequestRemoteDataByKeys", std::move(callback),
       [&](const std::shared_ptr<KonfaRequestSingleListener>& holder) {
         return konfa_->RequestRemoteDataByKeys(std::move(keys), std::move(params), holder);
       });
}

template <typename Holder>
void KonfaManager::Unlist(std::vector<std::shared_ptr<Holder>>& list,
                          const std::shared_ptr<Holder>& holder) {
  if (!holder) return;
  std::shared_ptr<Holder> listed;  // released outside the lock
  {
    std::unique_lock<std::shared_mutex> lock(listeners_mutex_);
    const auto found = std::find(list.begin(), list.end(), holder);
    if (found == list.end()) return;
    listed = std::move(*found);
    list.erase(found);
  }
}

void KonfaManager::RemovePending(const std::shared_ptr<KonfaRequestFullListener>& holder) {
  Unlist(full_listeners_, holder);
}
void KonfaManager::RemovePending(const std::shared_ptr<KonfaRequestBatchListener>& holder) {
  Unlist(batch_listeners_, holder);
}
void KonfaManager::RemovePending(const std::shared_ptr<KonfaRequestSingleListener>& holder) {
  Unlist(single_listeners_, holder);
}

size_t KonfaManager::PendingPullCount() const {
  std::shared_lock<std::shared_mutex> lock(listeners_mutex_);
  return full_listeners_.size() + batch_listeners_.size() + single_listeners_.size();
}

void KonfaManager::AddDataChangeListener(std::shared_ptr<IDataChangeListener> listener) {
  if (!listener) return;
  std::unique_lock<std::shared_mutex> lock(listeners_mutex_);
  data_change_listeners_.push_back(std::move(listener));
}

void KonfaManager::RemoveDataChangeListener(std::shared_ptr<IDataChangeListener> listener) {
  if (!listener) return;
  std::vector<std::shared_ptr<IDataChangeListener>> removed;  // released outside the lock
  std::unique_lock<std::shared_mutex> lock(listeners_mutex_);
  auto& list = data_change_listeners_;
  const auto first = std::stable_partition(list.begin(), list.end(),
                                           [&](const auto& entry) { return entry != listener; });
  removed.assign(std::make_move_iterator(first), std::make_move_iterator(list.end()));
  list.erase(first, list.end());
}

void KonfaManager::AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) {
  if (!listener) return;
  {
    std::unique_lock<std::shared_mutex> lock(listeners_mutex_);
    if (!core_attached_) {
      auto& early = early_init_listeners_;
      early.erase(std::remove(early.begin(), early.end(), listener), early.end());
      early.push_back(std::move(listener));
      return;
    }
  }
  konfa_->AddLocalDataInitListener(std::move(listener));
}

void KonfaManager::RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) {
  if (!listener) return;
  std::shared_ptr<ILocalDataInitListener> removed;  // released outside the lock
  {
    std::unique_lock<std::shared_mutex> lock(listeners_mutex_);
    if (!core_attached_) {
      auto& early = early_init_listeners_;
      const auto found = std::find(early.begin(), early.end(), listener);
      if (found != early.end()) {
        removed = std::move(*found);
        early.erase(found);
      }
      return;
    }
  }
  konfa_->RemoveLocalDataInitListener(std::move(listener));
}

template <typename Call>
bool KonfaManager::Switch(const char* operation, KonfaSwitchCallback callback, const Call& call) {
  if (!konfa_) {
    LogNoCore(operation);
    if (callback) callback(kNotInitialised);
    return false;
  }
  return call(std::move(callback));
}

bool KonfaManager::SwitchUserId(const std::string& user_id, KonfaSwitchCallback callback) {
  return Switch("SwitchUserId", std::move(callback), [&](KonfaSwitchCallback done) {
    return konfa_->SwitchUserId(user_id, std::move(done));
  });
}

bool KonfaManager::SwitchDeviceId(const std::string& device_id, KonfaSwitchCallback callback) {
  return Switch("SwitchDeviceId", std::move(callback), [&](KonfaSwitchCallback done) {
    return konfa_->SwitchDeviceId(device_id, std::move(done));
  });
}

bool KonfaManager::SwitchEnvironment(const std::string& environment,
                                     KonfaSwitchCallback callback) {
  return Switch("SwitchEnvironment", std::move(callback), [&](KonfaSwitchCallback done) {
    return konfa_->SwitchEnvironment(environment, std::move(done));
  });
}

bool KonfaManager::SwitchHostEnvironment(const KNHostEnvironment& host_environment,
                                         KonfaSwitchCallback callback) {
  return Switch("SwitchHostEnvironment", std::move(callback), [&](KonfaSwitchCallback done) {
    return konfa_->SwitchHostEnvironment(host_environment, std::move(done));
  });
}

void KonfaManager::SetZelBizSettings(KonfaZelBizSettings settings) {
  if (!konfa_) {
    LogNoCore("SetZelBizSettings");
    return;
  }
  konfa_->SetZelBizSettings(std::move(settings));
}

void KonfaManager::SetUpdateInterval(int seconds) {
  if (!konfa_) {
    LogNoCore("SetUpdateInterval");
    return;
  }
  if (seconds <= 0) {
    KONFA_LOGW("update interval %d refused: it must be above 0", seconds);
    return;
  }
  konfa_->SetUpdateInterval(seconds);
  StartScheduledPull(seconds);
}

template <typename Call>
void KonfaManager::FanOut(const char* event, const Call& call) {
  std::vector<std::shared_ptr<IDataChangeListener>> listeners;
  {
    std::shared_lock<std::shared_mutex> lock(listeners_mutex_);
    listeners = data_change_listeners_;
  }
  for (const auto& listener : listeners) {
    if (!listener) continue;
    try {
      call(*listener);
    } catch (const std::exception& e) {
      LogPrint(kLogError, SourceBaseName(__FILE__), __LINE__, event, "Exception in %s: %s", event,
               e.what());
    } catch (...) {
      LogPrint(kLogError, SourceBaseName(__FILE__), __LINE__, event, "Unknown exception in %s",
               event);
    }
  }
}

void KonfaManager::OnDataAdd(std::string key, KonfaData data) {
  FanOut("OnDataAdd", [&](IDataChangeListener& listener) { listener.OnDataAdd(key, data); });
}

void KonfaManager::OnDataChange(std::string key, KonfaData old_data, KonfaData new_data) {
  FanOut("OnDataChange", [&](IDataChangeListener& listener) {
    listener.OnDataChange(key, old_data, new_data);
  });
}

void KonfaManager::OnDataDelete(std::string key) {
  FanOut("OnDataDelete", [&](IDataChangeListener& listener) { listener.OnDataDelete(key); });
}

void KonfaManager::OnBizDataUpdate(const std::string& biz_data) {
  FanOut("OnBizDataUpdate",
         [&](IDataChangeListener& listener) { listener.OnBizDataUpdate(biz_data); });
}

void KonfaManager::OnAllDataUpdated() {
  FanOut("OnAllDataUpdated", [](IDataChangeListener& listener) { listener.OnAllDataUpdated(); });
}

// The facade.

class KonfaService::Share {
 public:
  Share() : manager(std::make_shared<KonfaManager>()) {}
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;
  // Internal references (a callback in progress) may keep the manager
  // object a while; the client ends here all the same.
  ~Share() { manager->Shutdown(); }

  const std::shared_ptr<KonfaManager> manager;
};

KonfaService::KonfaService() : share_(std::make_shared<Share>()) {}

KonfaService::KonfaService(const KonfaService& other)
    : IKonfaService(other),
      std::enable_shared_from_this<KonfaService>(other),
      event_listeners_(other.event_listeners_),
      share_(other.share_.load()) {}

KonfaService& KonfaService::operator=(const KonfaService& other) {
  if (this == &other) return *this;
  event_listeners_ = other.event_listeners_;
  // The share given up is released after the new one is in place.
  std::shared_ptr<Share> previous = share_.exchange(other.share_.load());
  return *this;
}

KonfaService::~KonfaService() = default;

std::shared_ptr<KonfaManager> KonfaService::LiveManager() const {
  const std::shared_ptr<Share> share = share_.load();
  return share ? share->manager : nullptr;
}

std::shared_ptr<KonfaManager> KonfaService::Manager() const {
  std::shared_ptr<KonfaManager> manager = LiveManager();
  return manager ? manager : InertManager();
}

bool KonfaService::Init(const std::string& db_root_path, const KonfaConfig& config,
                        DependencyInjector injector) {
  const std::shared_ptr<KonfaManager> manager = LiveManager();
  if (!manager) {
    KONFA_LOGE("the service was destroyed");
    return false;
  }
  KonfaConfig stamped = config;
  stamped.sdk_version = GetSDKVersion();
  return manager->Init(db_root_path, std::move(stamped), std::move(injector));
}

void KonfaService::Destroy() {
  // The client ends here unless another copy still shares it.
  std::shared_ptr<Share> released = share_.exchange(nullptr);
}

bool KonfaService::GetKonfaDataByKey(const std::string& key, KonfaDataCallback callback) {
  Manager()->GetKonfaDataByKey(key, std::move(callback));
  return true;
}

std::shared_ptr<KonfaData> KonfaService::SyncGetKonfaDataByKey(const std::string& key) {
  return Manager()->GetKonfaDataByKey(key);
}

bool KonfaService::RemoveKonfaDataByKey(const std::string& key) {
  return Manager()->RemoveKonfaDataByKey(key);
}

void KonfaService::clearAllCache() { Manager()->clearAllCache(); }

bool KonfaService::GetKonfaAllDataMap(KonfaDataMapCallback callback) {
  return Manager()->GetKonfaAllDataMap(std::move(callback));
}

KonfaDataMap KonfaService::SyncGetKonfaAllDataMap() { return Manager()->SyncGetKonfaAllDataMap(); }

bool KonfaService::RequestFullRemoteData(KonfaParams params, KonfaPullCallback callback) {
  Manager()->RequestFullRemoteData(std::move(params), std::move(callback));
  return true;
}

bool KonfaService::RequestBatchRemoteDataByScene(int64_t scene_id, KonfaParams params,
                                                 KonfaPullCallback callback) {
  Manager()->RequestBatchRemoteDataByScene({scene_id}, std::move(params), std::move(callback));
  return true;
}

bool KonfaService::RequestBatchRemoteDataByScenes(std::vector<int64_t> scene_ids,
                                                  KonfaParams params, KonfaPullCallback callback) {
  Manager()->RequestBatchRemoteDataByScene(std::move(scene_ids), std::move(params),
                                           std::move(callback));
  return true;
}

bool KonfaService::RequestSingleRemoteDataByKey(const std::string& key, KonfaParams params,
                                                KonfaPullCallback callback) {
  Manager()->RequestRemoteDataByKeys({key}, std::move(params), std::move(callback));
  return true;
}

bool KonfaService::RequestRemoteDataByKeys(const std::vector<std::string>& keys,
                                           KonfaParams params, KonfaPullCallback callback) {
  Manager()->RequestRemoteDataByKeys(keys, std::move(params), std::move(callback));
  return true;
}

// A destroyed facade keeps no listeners: they would outlive it in the
// manager that answers for it.
void KonfaService::AddDataChangeListener(std::shared_ptr<IDataChangeListener> listener) {
  if (const auto manager = LiveManager()) manager->AddDataChangeListener(std::move(listener));
}

void KonfaService::RemoveDataChangeListener(std::shared_ptr<IDataChangeListener> listener) {
  if (const auto manager = LiveManager()) manager->RemoveDataChangeListener(std::move(listener));
}

void KonfaService::AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) {
  if (const auto manager = LiveManager()) manager->AddLocalDataInitListener(std::move(listener));
}

void KonfaService::RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) {
  if (const auto manager = LiveManager()) {
    manager->RemoveLocalDataInitListener(std::move(listener));
  }
}

bool KonfaService::SwitchUserId(const std::string& user_id, KonfaSwitchCallback callback) {
  return Manager()->SwitchUserId(user_id, std::move(callback));
}

bool KonfaService::SwitchDeviceId(const std::string& device_id, KonfaSwitchCallback callback) {
  return Manager()->SwitchDeviceId(device_id, std::move(callback));
}

bool KonfaService::SwitchEnvironment(const std::string& environment,
                                     KonfaSwitchCallback callback) {
  return Manager()->SwitchEnvironment(environment, std::move(callback));
}

bool KonfaService::SwitchHostEnvironment(const KNHostEnvironment& host_environment,
                                         KonfaSwitchCallback callback) {
  return Manager()->SwitchHostEnvironment(host_environment, std::move(callback));
}

void KonfaService::SetZelBizSettings(KonfaZelBizSettings settings) {
  Manager()->SetZelBizSettings(std::move(settings));
}

void KonfaService::SetUpdateInterval(int seconds) { Manager()->SetUpdateInterval(seconds); }

std::string KonfaService::GetSDKVersion() { return kSdkVersion; }

}  // namespace konfa
