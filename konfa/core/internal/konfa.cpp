/*
 * Ties the settings, a key-value store, a data manager and a request manager into one client that
 * is initialized once and destroyed once. Init opens the store named by the current settings,
 * publishes both managers and loads the data; reads then go to the data manager and pulls to the
 * request manager. Switching user or environment changes the setting, opens the store of the new
 * name and cancels the pull in flight. Three atomic flags decide which calls are let in, and calls
 * work on copies of the shared manager pointers. Switch, read and map callbacks pass a gate that
 * Destroy closes.
 */
#include "konfa/core/internal/konfa.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "konfa/core/create_konfa.h"
#include "konfa/core/internal/util/counted_thread.h"
#include "konfa/core/internal/util/join.h"
#include "konfa/core/internal/util/log.h"
#include "konfa/core/internal/util/log_exceptions.h"

namespace konfa {
namespace {

// The trigger passed on for a full pull when the host names none.
constexpr int kFullPullByHost = 4;

// A value without a case of its own reads as "release" and so shares that storage identifier.
const char* HostWord(int host_environment) {
  switch (host_environment) {
    case KN_HOST_ENV_TEST:
      return "develop";
    case KN_HOST_ENV_PRE_RELEASE:
      return "pre";
    default:
      return "release";
  }
}

// For other types the empty word leaves two underscores side by side in the storage identifier.
const char* ConfigWord(int config_type) {
  switch (config_type) {
    case 3:
      return "config";
    case 2:
      return "switch";
    default:
      return "";
  }
}

// Adding a value twice leaves one entry, at the end, so a single Erase is enough to remove it.
template <typename T>
void MoveToEnd(std::vector<T>& list, const T& value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
  list.push_back(value);
}

template <typename T>
void Erase(std::vector<T>& list, const T& value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

}  // namespace

// With app_id "a", system_id 10001, environment "prod", user "u1", the test host, type 3 and
// target 2 the result is "a_10001_prod_u1_develop_config_2"; a suffix "x" adds "_x". A changed
// part names another store, which is what SwitchStore relies on, so changing the format makes data
// stored under the old names unreachable.
std::string GenerateStorageId(const KonfaConfig& config) {
  std::string id = config.app_id + "_" + std::to_string(config.system_id) + "_" +
                   config.logic_environment + "_" + config.user_id + "_" +
                   HostWord(config.host_environment) + "_" +
                   ConfigWord(config.zel_biz_settings.config_type) + "_" +
                   std::to_string(config.target);
  if (!config.storage_id_suffix.empty()) id += "_" + config.storage_id_suffix;
  return id;
}

// A system_id of 0 counts as not set and becomes 10001 before the setting is built, so the storage
// identifier carries 10001 too. The core has to live in a shared_ptr, because InitDataManager
// registers it through weak_from_this.
std::shared_ptr<IKonfa> CreateKonfa(KonfaConfig config, DependencyInjector injector) {
  if (config.system_id == 0) config.system_id = 10001;
  auto setting = std::make_shared<KonfaSetting>(std::move(config));
  return std::make_shared<Konfa>(std::move(setting), std::move(injector));
}

Konfa::Konfa(std::shared_ptr<KonfaSetting> setting, DependencyInjector injector)
    : injector_(std::move(injector)), setting_(std::move(setting)) {}

// Map threads may co-own the data manager and outlive the core, so the plain pointers registered
// with it must go. After Destroy the managers are already empty and nothing is left to do here.
Konfa::~Konfa() {
  const std::shared_ptr<DataManager> data_manager = managers_.data_manager;
  if (!data_manager) return;
  data_manager->RemoveLocalDataInitListener(this);
  for (IDataChangeListener* listener : data_change_listeners_) {
    data_manager->RemoveDataChangeListener(listener);
  }
  for (const auto& listener : local_data_init_listeners_) {
    data_manager->RemoveLocalDataInitListener(listener.get());
  }
}

// inited_ never goes back to false; after Destroy it is destroyed_ that keeps this false, since
// stopping_ is only set while Destroy runs.
bool Konfa::Ready() const { return inited_ && !stopping_ && !destroyed_; }

// The copies keep both managers alive for the caller even if Destroy empties managers_ right
// afterwards. Either pointer may be null, before Init or after Destroy.
Konfa::Managers Konfa::GetManagers() const {
  std::lock_guard<std::mutex> lock(managers_mutex_);
  return managers_;
}

bool Konfa::Init() {
  if (inited_) {
    KONFA_LOGW("Already inited");
    return true;
  }
  if (stopping_) {
    KONFA_LOGW("Being stopping");
    return false;
  }
  std::shared_ptr<DataManager> loaded;
  std::optional<int> load;
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(switch_mutex_);
    // Another thread may have finished Init while this one waited for the mutex; without a second
    // look the managers would be built twice.
    if (inited_) {
      KONFA_LOGW("Already inited");
      return true;
    }
    KONFA_LOGI("Init start");
    error_code_ = 0;
    ok = InternalInit(loaded, load);
  }
  // Both values are set only when InternalInit got as far as the load. Telling happens after the
  // mutex is released, so a listener may start a switch from its callback without deadlock.
  if (loaded && load) loaded->TellLocalDataInit(*load);
  if (ok) {
    KONFA_LOGI("Init end");
  } else {
    KONFA_LOGI("Init fail, error_code=[%d]", error_code_.load());
  }
  return ok;
}

bool Konfa::InternalInit(std::shared_ptr<DataManager>& loaded, std::optional<int>& load) {
  KONFA_LOGI("Internal init start");
  const std::shared_ptr<DataManager> data_manager = InitDataManager();
  if (!data_manager) {
    KONFA_LOGI("InitDataManager fail");
    return false;
  }
  const auto request_manager = RequestManager::Create(setting_, data_manager, injector_.network);
  {
    // Published before the waiting listeners are copied below. AddLocalDataInitListener works the
    // other way round, list first and then managers, so a listener added at the same moment is
    // found by at least one side.
    std::lock_guard<std::mutex> lock(managers_mutex_);
    managers_ = Managers{data_manager, request_manager};
  }
  request_manager->Init();
  std::vector<std::shared_ptr<ILocalDataInitListener>> waiting;
  {
    std::lock_guard<std::mutex> lock(listeners_mutex_);
    waiting = local_data_init_listeners_;
  }
  for (const auto& listener : waiting) data_manager->AddLocalDataInitListener(listener);
  // The load's code does not decide the result: a nonzero code only reaches the listeners, and
  // Init still succeeds.
  load = data_manager->Load();
  loaded = data_manager;
  // Set last, so a thread that finds the core ready also finds the managers in place.
  inited_ = true;
  KONFA_LOGI("Internal init end");
  return true;
}

std::shared_ptr<DataManager> Konfa::InitDataManager() {
  std::shared_ptr<VANTKVStorageProtocol> store = CreateStore();
  if (!store) return nullptr;
  auto data_manager = std::make_shared<DataManager>(setting_, store);
  // Registered weakly, so the data manager does not keep the core alive. The core comes before the
  // host's listeners, which InternalInit adds later.
  data_manager->AddLocalDataInitListener(weak_from_this());
  std::lock_guard<std::mutex> lock(managers_mutex_);
  store_ = std::move(store);
  return data_manager;
}

// The name comes from the settings as they are at this moment, so a switch has to change the
// setting before calling. A missing factory and a factory that returns null end alike: null is
// returned and error_code_ becomes 301.
std::shared_ptr<VANTKVStorageProtocol> Konfa::CreateStore() {
  const std::string id = GenerateStorageId(setting_->GetSnapshot());
  KONFA_LOGI("GenerateStorageId=[%s]", id);
  std::shared_ptr<VANTKVStorageProtocol> store;
  if (injector_.kv_factory) {
    KONFA_LOG_EXCEPTIONS("createKVStorageWithName",
                         store = injector_.kv_factory->createKVStorageWithName(id));
  }
  if (!store) {
    error_code_ = kResultStoreFailed;
    KONFA_LOGE("CreateStorage fail");
  }
  return store;
}

void Konfa::Destroy() {
  if (!Ready()) return;
  bool expected = false;
  // Only one thread gets past this exchange; another caller returns at once without waiting for
  // the teardown. From here on Ready is false, so new calls are refused even while a running
  // switch is waited for.
  if (!stopping_.compare_exchange_strong(expected, true)) return;
  KONFA_LOGI("Destroy start");
  KONFA_LOGI("Internal destroy start");
  Managers managers;
  {
    // A switch in progress ends first; later ones see the core destroyed.
    std::lock_guard<std::mutex> lock(switch_mutex_);
    destroyed_ = true;
    std::lock_guard<std::mutex> managers_lock(managers_mutex_);
    // Emptied under the lock but ended below without it. Calls that took their copies earlier
    // still hold valid objects.
    managers = std::exchange(managers_, Managers{});
  }
  // The request manager fails its requests (500) with no lock held here.
  if (managers.request_manager) managers.request_manager->Destroy();
  if (managers.data_manager) managers.data_manager->Destroy();
  // Switch, read and map callbacks running on other threads end first.
  callbacks_->Close();
  // destroyed_ is already true here, so Ready stays false without a gap. Clearing stopping_ before
  // setting destroyed_ would let calls in for a moment.
  stopping_ = false;
  KONFA_LOGI("Internal destroy end");
  KONFA_LOGI("Destroy end");
}

DependencyInjector Konfa::GetDependencyInjector() { return injector_; }

// The host gets its own KonfaData object, so assigning to its fields does not change the item the
// data manager holds. The flags are tested one by one only to log different reasons.
std::shared_ptr<KonfaData> Konfa::GetKonfaDataByKey(const std::string& key) {
  if (key.empty()) {
    KONFA_LOGW("Argument invalid");
    return nullptr;
  }
  if (!inited_) {
    KONFA_LOGW("is not inited");
    return nullptr;
  }
  if (stopping_ || destroyed_) {
    KONFA_LOGW("is stopping");
    return nullptr;
  }
  KONFA_LOGI("Get Data from key=[%s]", key);
  const std::shared_ptr<DataManager> data_manager = GetManagers().data_manager;
  const std::shared_ptr<KonfaData> item = data_manager ? data_manager->GetDataByKey(key) : nullptr;
  if (!item) {
    KONFA_LOGW("Is not found, key=[%s]", key);
    return nullptr;
  }
  return std::make_shared<KonfaData>(*item);
}

// The callback runs on the calling thread before the return. A missing key calls it with 104 and
// null and still returns false, so false does not mean that the callback was not called.
bool Konfa::GetKonfaDataByKey(const std::string& key, KonfaDataCallback callback) {
  if (key.empty() || !callback) {
    KONFA_LOGW("Argument invalid");
    return false;
  }
  if (!Ready()) return false;
  KONFA_LOGI("Get Data from key=[%s]", key);
  const std::shared_ptr<DataManager> data_manager = GetManagers().data_manager;
  const std::shared_ptr<KonfaData> item = data_manager ? data_manager->GetDataByKey(key) : nullptr;
  if (!item) {
    KONFA_LOGW("Is not found, key=[%s]", key);
    CallHost([&] { callback(kResultNotFound, nullptr); });
    return false;
  }
  return CallHost([&] { callback(kResultOk, std::make_shared<KonfaData>(*item)); });
}

bool Konfa::RemoveKonfaDataByKey(const std::string& key) {
  if (key.empty()) {
    KONFA_LOGW("Argument invalid");
    return false;
  }
  if (!Ready()) return false;
  KONFA_LOGI("Remove Data from key=[%s]", key);
  const std::shared_ptr<DataManager> data_manager = GetManagers().data_manager;
  return data_manager && data_manager->RemoveDataByKey(key);
}

void Konfa::clearAllCache() {
  if (!Ready()) return;
  KONFA_LOGI("clearAllCache");
  if (const auto data_manager = GetManagers().data_manager) data_manager->ClearAllCache();
}

KonfaDataMap Konfa::GetKonfaAllDataMap() {
  if (!Ready()) return {};
  const std::shared_ptr<DataManager> data_manager = GetManagers().data_manager;
  return data_manager ? data_manager->GetAllDataMap() : KonfaDataMap();
}

// True means only that the thread was started. If Destroy closes the gate before the read is done,
// the callback is dropped, although true was returned.
bool Konfa::GetKonfaAllDataMap(KonfaDataMapCallback callback) {
  if (!callback) {
    KONFA_LOGW("Argument invalid");
    return false;
  }
  if (!Ready()) return false;
  const std::shared_ptr<DataManager> data_manager = GetManagers().data_manager;
  if (!data_manager) return false;
  // The thread co-owns what it reads: the core may go meanwhile. Counted,
  // so a host can wait for it before it exits.
  try {
    // The lambda captures the data manager and the gate instead of the core itself, which may be
    // gone by the time the thread runs.
    StartCountedThread([data_manager, gate = callbacks_, callback = std::move(callback)] {
      KonfaDataMap items = data_manager->GetAllDataMap();
      KONFA_LOGI("Get all data success");
      // Entered after the read, so a slow read does not hold up Destroy. The pass lives until the
      // lambda ends, and Destroy waits for the callback in between.
      const CallGate::Pass pass = gate->Enter();
      if (!pass) return;  // destroyed meanwhile
      KONFA_LOG_EXCEPTIONS("GetKonfaAllDataMap callback", callback(kResultOk, std::move(items)));
    });
  } catch (const std::exception& e) {
    KONFA_LOGE("Exception in GetKonfaAllDataMap: %s", e.what());
    return false;
  }
  return true;
}

KonfaDataMap Konfa::SyncGetKonfaAllDataMap() { return GetKonfaAllDataMap(); }

bool Konfa::RequestFullRemoteData(int trigger, std::map<std::string, std::string> params,
                                  std::shared_ptr<IRequestFullResultListener> listener) {
  if (!Ready()) return false;
  KONFA_LOGI("Request full data");
  const std::shared_ptr<RequestManager> request_manager = GetManagers().request_manager;
  return request_manager &&
         request_manager->RequestFullRemoteData(trigger, std::move(params), listener);
}

bool Konfa::RequestFullRemoteData(std::shared_ptr<IRequestFullResultListener> listener) {
  return RequestFullRemoteData(kFullPullByHost, {}, std::move(listener));
}

bool Konfa::RequestBatchRemoteDataByScene(std::vector<int64_t> scene_ids,
                                          std::map<std::string, std::string> params,
                                          std::shared_ptr<IRequestBatchResultListener> listener) {
  if (!Ready()) return false;
  KONFA_LOGI("Request batch data by scene_id=[%s]", JoinWithCommas(scene_ids));
  const std::shared_ptr<RequestManager> request_manager = GetManagers().request_manager;
  return request_manager &&
         request_manager->RequestBatchRemoteData(std::move(scene_ids), std::move(params), listener);
}

bool Konfa::RequestBatchRemoteDataByScene(std::vector<int64_t> scene_ids,
                                          std::shared_ptr<IRequestBatchResultListener> listener) {
  return RequestBatchRemoteDataByScene(std::move(scene_ids), {}, std::move(listener));
}

bool Konfa::RequestRemoteDataByKeys(std::vector<std::string> keys,
                                    std::map<std::string, std::string> params,
                                    std::shared_ptr<IRequestSingleResultListener> listener) {
  if (keys.empty()) {
    KONFA_LOGE("key is empty");
    return false;
  }
  if (!Ready()) return false;
  KONFA_LOGI("Request single data by key=[%s]", JoinWithCommas(keys));
  const std::shared_ptr<RequestManager> request_manager = GetManagers().request_manager;
  return request_manager &&
         request_manager->RequestRemoteDataByKeys(std::move(keys), std::move(params), listener);
}

bool Konfa::RequestRemoteDataByKeys(std::vector<std::string> keys,
                                    std::shared_ptr<IRequestSingleResultListener> listener) {
  if (keys.empty()) {
    KONFA_LOGE("keys is empty");
    return false;
  }
  return RequestRemoteDataByKeys(std::move(keys), {}, std::move(listener));
}

// The core keeps its own list of the pointers so that its destructor can unregister them. Unlike
// local-data-init listeners, these are refused before Init.
void Konfa::AddDataChangeListener(IDataChangeListener* listener) {
  if (listener == nullptr) {
    KONFA_LOGE("listener is nullptr");
    return;
  }
  if (!Ready()) return;
  KONFA_LOGI("Add listener");
  {
    std::lock_guard<std::mutex> lock(listeners_mutex_);
    MoveToEnd(data_change_listeners_, listener);
  }
  if (const auto data_manager = GetManagers().data_manager) {
    data_manager->AddDataChangeListener(listener);
  }
}

void Konfa::RemoveDataChangeListener(IDataChangeListener* listener) {
  if (listener == nullptr) {
    KONFA_LOGE("listener is nullptr");
    return;
  }
  if (!Ready()) return;
  KONFA_LOGI("Remove listener");
  {
    std::lock_guard<std::mutex> lock(listeners_mutex_);
    Erase(data_change_listeners_, listener);
  }
  // Waits for the listener's running calls, with no lock of ours held.
  if (const auto data_manager = GetManagers().data_manager) {
    data_manager->RemoveDataChangeListener(listener);
  }
}

// There is no readiness check, because a listener has to be added before Init to hear the first
// load. The list also holds the owning reference that keeps the listener alive.
void Konfa::AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) {
  if (!listener) return;
  {
    std::lock_guard<std::mutex> lock(listeners_mutex_);
    MoveToEnd(local_data_init_listeners_, listener);
  }
  // Without a data manager the listener waits in the list until Init.
  if (const auto data_manager = GetManagers().data_manager) {
    data_manager->AddLocalDataInitListener(listener);
  }
}

// The parameter keeps the listener alive until the data manager has let go of the plain pointer,
// even when the list held the last other reference.
void Konfa::RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) {
  if (!listener) return;
  {
    std::lock_guard<std::mutex> lock(listeners_mutex_);
    Erase(local_data_init_listeners_, listener);
  }
  if (const auto data_manager = GetManagers().data_manager) {
    data_manager->RemoveLocalDataInitListener(listener.get());
  }
}

bool Konfa::CanSwitch(const KonfaSwitchCallback& callback) const {
  if (!callback) {
    KONFA_LOGW("Argument invalid");
    return false;
  }
  return Ready();
}

// The pass is held for the whole of `call`, so Destroy on another thread waits until the host code
// returns. Once the gate is closed, `call` does not run.
template <typename Call>
bool Konfa::CallHost(const Call& call) {
  const CallGate::Pass pass = callbacks_->Enter();
  if (!pass) return false;
  call();
  return true;
}

// Work under the lock is split from telling the host: `change` only returns an outcome, which is
// acted on after the mutex is free. The return value says whether the callback ran, not whether
// the switch worked; a switch that failed with 301 still returns true.
bool Konfa::RunSwitch(const std::function<SwitchOutcome(const Managers&)>& change,
                      const KonfaSwitchCallback& callback) {
  Managers managers;
  SwitchOutcome outcome;
  {
    std::lock_guard<std::mutex> lock(switch_mutex_);
    // CanSwitch asked this without the mutex, and Destroy may have finished while this thread
    // waited for it.
    if (!Ready()) return false;
    managers = GetManagers();
    if (!managers.data_manager || !managers.request_manager) return false;
    // Paused before the setting changes, so requests queued during the switch do not go out
    // between the old identity and the new one.
    managers.request_manager->PauseSending();
    outcome = change(managers);
  }
  // Host code runs only now, in the order of a switch: the reload, the
  // pull in flight (an answer that still comes finds the store switched),
  // then the switch's own callback. Sending stays paused until the reload
  // is told, so requests queued for the new identity go out after it.
  if (outcome.reload) managers.data_manager->TellLocalDataInit(*outcome.reload);
  // The code is 0 when the value was already set, when only the device changed and when no store
  // could be made; the request in flight then goes on.
  if (outcome.cancel_code != 0) managers.request_manager->CancelRequest(outcome.cancel_code);
  managers.request_manager->ResumeSending();
  return CallHost([&] { callback(outcome.code); });
}

Konfa::SwitchOutcome Konfa::SwitchStore(const Managers& managers,
                                        const std::function<void()>& apply,
                                        const std::function<void()>& restore, int cancel_code) {
  // The new value has to be in the settings first, because CreateStore builds the storage
  // identifier from them.
  apply();
  KONFA_LOGI("user_id=[%s], environment=[%s]", setting_->GetUserId(),
             setting_->GetLogicEnvironment());
  SwitchOutcome outcome;
  const std::shared_ptr<VANTKVStorageProtocol> store = CreateStore();
  if (!store) {
    // The data manager has not been touched yet, so after the restore the old setting, store and
    // loaded data still belong together.
    restore();
    outcome.code = kResultStoreFailed;
    return outcome;
  }
  // Storage first, then the load, so that the load reads the new store. Its code goes into the
  // outcome and is told once the mutex is free.
  managers.data_manager->SwitchStorage(store);
  outcome.reload = managers.data_manager->Load();
  outcome.cancel_code = cancel_code;
  return outcome;
}

// An empty user_id stands for "default_user", so switching from "default_user" to "" changes
// nothing.
bool Konfa::SwitchUserId(const std::string& user_id, KonfaSwitchCallback callback) {
  if (!CanSwitch(callback)) return false;
  const std::string target = user_id.empty() ? "default_user" : user_id;
  KONFA_LOGI("Switch user_id=[%s]", target);
  return RunSwitch(
      [&](const Managers& managers) {
        // Read inside the switch mutex, so no other switch can change the user between this read
        // and a restore.
        const std::string old = setting_->GetUserId();
        if (old == target) {
          KONFA_LOGW("Switch user_id=[%s] success", target);
          // The default outcome has code 0, no reload and no cancel: the callback hears success
          // and the loaded data stays.
          return SwitchOutcome();
        }
        const SwitchOutcome outcome = SwitchStore(
            managers, [&] { setting_->SetUserId(target); }, [&] { setting_->SetUserId(old); },
            kResultUserChanged);
        if (outcome.code == kResultOk) KONFA_LOGI("Switch user_id=[%s] success", target);
        return outcome;
      },
      callback);
}

// Only the setting changes, under the same mutex and pause as the other switches. No listener
// hears a reload, and the request in flight is not cancelled.
bool Konfa::SwitchDeviceId(const std::string& device_id, KonfaSwitchCallback callback) {
  if (!CanSwitch(callback)) return false;
  const std::string target = device_id.empty() ? "default_device_id" : device_id;
  KONFA_LOGI("Switch deviceId=[%s]", target);
  // The device is not part of the storage identifier: no store change.
  return RunSwitch(
      [&](const Managers&) {
        if (setting_->GetLumid() == target) {
          KONFA_LOGW("Switch deviceId=[%s] success", target);
          return SwitchOutcome();
        }
        setting_->SetLumid(target);
        KONFA_LOGI("Switch deviceId=[%s] success", target);
        return SwitchOutcome();
      },
      callback);
}

// An empty environment is used as given; there is no default name as there is for user and device.
bool Konfa::SwitchEnvironment(const std::string& environment, KonfaSwitchCallback callback) {
  if (!CanSwitch(callback)) return false;
  KONFA_LOGI("Switch environment=[%s]", environment);
  return RunSwitch(
      [&](const Managers& managers) {
        const std::string old = setting_->GetLogicEnvironment();
        SwitchOutcome outcome;
        if (old != environment) {
          outcome = SwitchStore(
              managers, [&] { setting_->SetLogicEnvironment(environment); },
              [&] { setting_->SetLogicEnvironment(old); }, kResultEnvironmentChanged);
        }
        // Also logged when the environment was already the requested one, since the untouched
        // outcome has code 0.
        if (outcome.code == kResultOk) KONFA_LOGI("Switch environment=[%s] success", environment);
        return outcome;
      },
      callback);
}

bool Konfa::SwitchHostEnvironment(const KNHostEnvironment& host_environment,
                                  KonfaSwitchCallback callback) {
  if (!CanSwitch(callback)) return false;
  const int target = host_environment;
  KONFA_LOGI("Switch host environment=[%d]", target);
  return RunSwitch(
      [&](const Managers& managers) {
        const int old = setting_->GetHostEnvironment();
        SwitchOutcome outcome;
        // The numbers are compared, not the words of HostWord. Two values that both read "release"
        // still count as a change: a store is made under the same name and the pull in flight is
        // cancelled.
        if (old != target) {
          outcome = SwitchStore(
              managers, [&] { setting_->SetHostEnvironment(target); },
              [&] { setting_->SetHostEnvironment(old); }, kResultEnvironmentChanged);
        }
        if (outcome.code == kResultOk) KONFA_LOGI("Switch host environment=[%d] success", target);
        return outcome;
      },
      callback);
}

// Goes straight to the settings, which exist from construction on, so it also works before Init.
void Konfa::SetUpdateInterval(int seconds) { setting_->SetUpdateInterval(seconds); }

void Konfa::SetCustomProperties(const std::map<std::string, std::string>& properties) {
  setting_->SetCustomProperties(properties);
}

std::map<std::string, std::string> Konfa::GetCustomProperties() {
  return setting_->GetCustomProperties();
}

// Changes the settings only; the store in use stays open, although config_type is part of the
// storage identifier.
void Konfa::SetZelBizSettings(KonfaZelBizSettings settings) {
  setting_->SetZelBizSettings(std::move(settings));
}

// The core hears its own loads here, after Init and after a switch that changed the store. An
// error is only logged; the core stays ready.
void Konfa::OnLocalDataInitComplete(int code) {
  if (code == 0) {
    KONFA_LOGI("success");
  } else {
    KONFA_LOGE("error, error_code=[%d]", code);
  }
}

}  // namespace konfa
