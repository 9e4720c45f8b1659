// The exported C functions: each converts its arguments, calls the facade
// and converts results to C heap records. Every entry catches everything:
// no exception crosses into the host.
#include "konfa/konfa_c_api.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "konfa/c_api/kn_json_readers.h"
#include "konfa/c_api/kn_records.h"
#include "konfa/c_api/kn_service_bridge.h"
#include "konfa/core/internal/util/log.h"
#include "konfa/deps_impl/network_task.h"
#include "konfa/konfa_manager.h"
#include "konfa/konfa_mgr.h"

namespace konfa {
namespace {

// The handle is the KonfaService pointer itself under an opaque type, as KNService_Create made it.
// Null is not tested here, so each entry that calls this tests its handle first.
KonfaService* ServiceOf(KNService* handle) { return reinterpret_cast<KonfaService*>(handle); }

KNServiceBridge* BridgeOf(KonfaService& service) {
  return static_cast<KNServiceBridge*>(service.event_listeners_);
}

// Has its own try block because it runs inside the handlers of a noexcept function: an exception
// thrown while logging would otherwise call std::terminate.
void LogEscaped(const char* function, const char* what) noexcept {
  try {
    LogPrint(kLogError, SourceBaseName(__FILE__), __LINE__, function, "Exception in %s: %s",
             function, what);
  } catch (...) {
  }
}

// Runs `body`, turning any exception into a log line and `failure`.
template <typename Result, typename Body>
Result Guarded(const char* function, Result failure, const Body& body) noexcept {
  try {
    // The body's value converts to Result, which is deduced from the failure argument. That is why
    // pointer entries pass a cast null: a bare nullptr would deduce std::nullptr_t.
    return body();
  } catch (const std::exception& e) {
    LogEscaped(function, e.what());
  } catch (...) {
    LogEscaped(function, "unknown exception");
  }
  return failure;
}

// Borrows a dummy int result, so entries without a return value share the same handling; a failure
// then shows only in the log.
template <typename Body>
void GuardedVoid(const char* function, const Body& body) noexcept {
  Guarded(function, 0, [&] {
    body();
    return 0;
  });
}

// The facade's callback types around a C callback. For a null one no
// record is made; reads and switches still get a callback that does
// nothing (the core refuses an empty one), pulls an empty one.
KonfaDataCallback ItemCallback(KNDataCallback callback, void* user_data) {
  if (callback == nullptr) return [](int, std::shared_ptr<KonfaData>) {};
  // Captures by value, because the read may finish after the C function has returned.
  return [callback, user_data](int code, std::shared_ptr<KonfaData> item) {
    // A fresh record is made for each call and passes to the host; an absent item arrives as null
    // next to its code.
    callback(code, item ? NewKNData(*item) : nullptr, user_data);
  };
}

KonfaDataMapCallback MapCallback(KNDataMapCallback callback, void* user_data) {
  if (callback == nullptr) return [](int, KonfaDataMap) {};
  return [callback, user_data](int code, KonfaDataMap items) {
    callback(code, NewKNDataMap(items), user_data);
  };
}

KonfaPullCallback PullCallback(KNPullCallback callback, void* user_data) {
  if (callback == nullptr) return nullptr;
  return [callback, user_data](int code, int second, KonfaDataList) {
    callback(code, second, user_data);
  };
}

KonfaSwitchCallback SwitchCallback(KNSwitchCallback callback, void* user_data) {
  if (callback == nullptr) return [](int) {};
  return [callback, user_data](int code) { callback(code, user_data); };
}

}  // namespace
}  // namespace konfa

using konfa::Guarded;
using konfa::GuardedVoid;
using konfa::ServiceOf;

extern "C" {

void KNConfig_Init(KNConfig* config) {
  if (config == nullptr) return;
  *config = KNConfig{};
  // Set after the whole record is zeroed, so fields not named below keep null or 0.
  config->system_id = 10013;
  config->update_interval = 14400;
  // A string literal has static storage, so the pointer stays valid after the return and must not
  // be freed.
  config->logic_environment = "";
  config->platform = 13;
  KNZelBizSettings_Init(&config->zel_biz_settings);
}

void KNZelBizSettings_Init(KNZelBizSettings* settings) {
  if (settings == nullptr) return;
  *settings = KNZelBizSettings{};
}

KNService* KNService_Create(void) {
  return Guarded("KNService_Create", static_cast<KNService*>(nullptr), [] {
    // The unique_ptr holds the service until both parts exist: if creating the bridge throws, the
    // service is deleted and the host gets null.
    auto service = std::make_unique<konfa::KonfaService>();
    service->event_listeners_ = new konfa::KNServiceBridge();
    return reinterpret_cast<KNService*>(service.release());
  });
}

void KNService_Destroy(KNService* handle) {
  if (handle == nullptr) return;
  GuardedVoid("KNService_Destroy", [&] {
    konfa::KonfaService* service = ServiceOf(handle);
    // Takes ownership of the bridge and, as a local of this lambda, frees it only after the
    // service has been deleted below. Work still winding down in the client can therefore reach a
    // closed bridge, not a freed one.
    std::unique_ptr<konfa::KNServiceBridge> bridge(konfa::BridgeOf(*service));
    // Closed first: events and log lines that come while the client winds
    // down find nobody to call. Deleting the last facade then waits for the
    // client's other callbacks running on other threads.
    if (bridge) bridge->Close();
    delete service;
  });
}

bool KNService_Init(KNService* handle, const char* db_root_path, const KNConfig* config,
                    void* log_user_data, KNLogCallback log_callback) {
  // A null log callback passes this test, since it only means that no log lines are wanted.
  if (handle == nullptr || db_root_path == nullptr || config == nullptr) return false;
  return Guarded("KNService_Init", false, [&] {
    konfa::KonfaService& service = *ServiceOf(handle);
    konfa::KNServiceBridge& bridge = *konfa::BridgeOf(service);
    konfa::DependencyInjector injector;
    // Log lines go through the bridge, so that closing it at destruction also cuts off the log
    // callback.
    injector.log = bridge.MakeLog(log_callback, log_user_data);
    return service.Init(db_root_path, konfa::ToKonfaConfig(*config), injector);
  });
}

void KNService_AddEventListener(KNService* handle, const KNEventListener* listener) {
  if (handle == nullptr || listener == nullptr) return;
  GuardedVoid("KNService_AddEventListener", [&] {
    konfa::KonfaService& service = *ServiceOf(handle);
    konfa::BridgeOf(service)->AddEventListener(service, listener);
  });
}

void KNService_RemoveEventListener(KNService* handle, const KNEventListener* listener) {
  if (handle == nullptr || listener == nullptr) return;
  GuardedVoid("KNService_RemoveEventListener",
              [&] { konfa::BridgeOf(*ServiceOf(handle))->RemoveEventListener(listener); });
}

bool KNService_GetKonfaDataByKey(KNService* handle, const char* key, void* user_data,
                                 KNDataCallback callback) {
  // The key is tested because it becomes a std::string, and building one from a null pointer is
  // undefined.
  if (handle == nullptr || key == nullptr) return false;
  return Guarded("KNService_GetKonfaDataByKey", false, [&] {
    // False can mean a null argument, a refusal by the facade or an exception; only the exception
    // goes to LogEscaped.
    return ServiceOf(handle)->GetKonfaDataByKey(key, konfa::ItemCallback(callback, user_data));
  });
}

KNData* KNService_SyncGetKonfaDataByKey(KNService* handle, const char* key) {
  if (handle == nullptr || key == nullptr) return nullptr;
  return Guarded("KNService_SyncGetKonfaDataByKey", static_cast<KNData*>(nullptr), [&] {
    // The local shared_ptr keeps the item alive while NewKNData reads it.
    const std::shared_ptr<konfa::KonfaData> item = ServiceOf(handle)->SyncGetKonfaDataByKey(key);
    return item ? konfa::NewKNData(*item) : nullptr;
  });
}

bool KNService_GetKonfaAllDataMap(KNService* handle, void* user_data, KNDataMapCallback callback) {
  if (handle == nullptr) return false;
  return Guarded("KNService_GetKonfaAllDataMap", false, [&] {
    return ServiceOf(handle)->GetKonfaAllDataMap(konfa::MapCallback(callback, user_data));
  });
}

KNDataMap* KNService_SyncGetKonfaAllDataMap(KNService* handle) {
  if (handle == nullptr) return nullptr;
  return Guarded("KNService_SyncGetKonfaAllDataMap", static_cast<KNDataMap*>(nullptr), [&] {
    return konfa::NewKNDataMap(ServiceOf(handle)->SyncGetKonfaAllDataMap());
  });
}

const char* KNService_GetSDKVersion(KNService* handle) {
  if (handle == nullptr) return nullptr;
  // Uses the handle only for the null test: the text is the same for every service, initialised or
  // not.
  return konfa::KonfaSDKVersion();
}

bool KNService_RequestFullRemoteData(KNService* handle, const char* params, void* user_data,
                                     KNPullCallback callback) {
  if (handle == nullptr) return false;
  return Guarded("KNService_RequestFullRemoteData", false, [&] {
    // Null or malformed params both read as an empty map, so the call still goes on to the facade.
    return ServiceOf(handle)->RequestFullRemoteData(konfa::ReadParamObject(params),
                                                    konfa::PullCallback(callback, user_data));
  });
}

bool KNService_RequestBatchRemoteDataByScene(KNService* handle, int64_t scene_id,
                                             const char* params, void* user_data,
                                             KNPullCallback callback) {
  if (handle == nullptr) return false;
  return Guarded("KNService_RequestBatchRemoteDataByScene", false, [&] {
    return ServiceOf(handle)->RequestBatchRemoteDataByScene(
        scene_id, konfa::ReadParamObject(params), konfa::PullCallback(callback, user_data));
  });
}

bool KNService_RequestBatchRemoteDataByScenes(KNService* handle, const char* scene_ids,
                                              const char* params, void* user_data,
                                              KNPullCallback callback) {
  if (handle == nullptr) return false;
  return Guarded("KNService_RequestBatchRemoteDataByScenes", false, [&] {
    // For example, [7,"x",9] gives the scenes 7 and 9, while malformed text gives no scenes and
    // the call is still made.
    return ServiceOf(handle)->RequestBatchRemoteDataByScenes(
        konfa::ReadSceneIds(scene_ids), konfa::ReadParamObject(params),
        konfa::PullCallback(callback, user_data));
  });
}

bool KNService_RequestRemoteDataByKeys(KNService* handle, const char* keys, const char* params,
                                       void* user_data, KNPullCallback callback) {
  if (handle == nullptr) return false;
  return Guarded("KNService_RequestRemoteDataByKeys", false, [&] {
    // For example, ["a",5,[1]] gives the keys a and 5: a scalar is read as text and the inner
    // array is skipped.
    return ServiceOf(handle)->RequestRemoteDataByKeys(konfa::ReadKeys(keys),
                                                      konfa::ReadParamObject(params),
                                                      konfa::PullCallback(callback, user_data));
  });
}

bool KNService_RequestSingleRemoteDataByKey(KNService* handle, const char* key,
                                            const char* params, void* user_data,
                                            KNPullCallback callback) {
  // A single key is a plain string, not JSON, so null is refused here. The list in
  // KNService_RequestRemoteDataByKeys may be null, because its reader turns that into an empty
  // list.
  if (handle == nullptr || key == nullptr) return false;
  return Guarded("KNService_RequestSingleRemoteDataByKey", false, [&] {
    return ServiceOf(handle)->RequestSingleRemoteDataByKey(
        key, konfa::ReadParamObject(params), konfa::PullCallback(callback, user_data));
  });
}

void KNService_SetZelBizSettings(KNService* handle, const KNZelBizSettings* settings) {
  if (handle == nullptr || settings == nullptr) return;
  GuardedVoid("KNService_SetZelBizSettings", [&] {
    // The C record is converted before the facade is called, so the host may release its strings
    // once this returns.
    ServiceOf(handle)->SetZelBizSettings(konfa::ToKonfaZelBizSettings(*settings));
  });
}

bool KNService_SwitchEnvironment(KNService* handle, const char* environment, void* user_data,
                                 KNSwitchCallback callback) {
  // Null is refused, but an empty string passes; it is also the default that KNConfig_Init sets.
  if (handle == nullptr || environment == nullptr) return false;
  return Guarded("KNService_SwitchEnvironment", false, [&] {
    return ServiceOf(handle)->SwitchEnvironment(environment,
                                                konfa::SwitchCallback(callback, user_data));
  });
}

bool KNService_SwitchHostEnvironment(KNService* handle, int host_environment, void* user_data,
                                     KNSwitchCallback callback) {
  if (handle == nullptr) return false;
  return Guarded("KNService_SwitchHostEnvironment", false, [&] {
    // The cast applies no range test; NetworkSettings reads 1 as test, 2 as pre-release and other
    // numbers, 5 for one, as production.
    const auto environment = static_cast<KNHostEnvironment>(host_environment);
    return ServiceOf(handle)->SwitchHostEnvironment(environment,
                                                    konfa::SwitchCallback(callback, user_data));
  });
}

bool KNService_SwitchUserId(KNService* handle, const char* user_id, void* user_data,
                            KNSwitchCallback callback) {
  if (handle == nullptr || user_id == nullptr) return false;
  return Guarded("KNService_SwitchUserId", false, [&] {
    // A null callback does not stop the switch: SwitchCallback supplies one that ignores the code.
    return ServiceOf(handle)->SwitchUserId(user_id, konfa::SwitchCallback(callback, user_data));
  });
}

bool KNService_WaitForNetworkTasks(int timeout_ms) {
  // Needs no handle, because the count covers the whole process and is still there after the
  // services are destroyed. False means that the time ran out or an exception was caught.
  return Guarded("KNService_WaitForNetworkTasks", false,
                 [&] { return konfa::WaitForNetworkTasks(timeout_ms); });
}

}  // extern "C"
