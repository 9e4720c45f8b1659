/* The flat C interface of the configuration client, for hosts that cannot
 * use the exported classes: plain functions, C records, callbacks and
 * opaque user data. Compiles as C11 and as C++. Every function may be
 * called from any thread once KNService_Init has returned; callbacks run
 * on the thread that finished the work (often a network thread), with no
 * lock of the library held, so a callback may call these functions (a
 * switch or KNService_Destroy among them), block, or wait for another
 * thread that does. The log callback is the exception: see KNService_Init.
 *
 * Ownership:
 * - What the host passes in (strings, records) is read during the call and
 *   not kept, except KNEventListener records: the service keeps them by
 *   pointer until they are removed or the service is destroyed, so they
 *   must stay valid that long.
 * - Every KNData, KNDataMap, pair array and string that a function returns
 *   or hands to a callback comes from the C heap (malloc/strdup); the host
 *   owns it and releases it with free(): for a KNDataMap, each pair's key
 *   and the strings of its data, then the pair array, then the map. No
 *   release function is exported.
 * - The one result the host must not free is the text of
 *   KNService_GetSDKVersion, which lives as long as the library.
 * - Keys and texts handed to event callbacks, and the log line, are valid
 *   only during the call.
 *
 * Strings are NUL-terminated bytes passed through unchanged; a null string
 * counts as the empty string where the library reads one. Parameter maps,
 * scene-id lists and key lists cross as JSON text; malformed text gives an
 * empty map or list, never a failure. Text strings of KNData are never
 * null. Nothing here throws: a failure inside the library is reported as
 * false, a null result, or not at all.
 */
#ifndef KONFA_KONFA_C_API_H_
#define KONFA_KONFA_C_API_H_

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(KA_BUILDING_LIBRARY)
#define KN_C_EXPORT __declspec(dllexport)
#else
#define KN_C_EXPORT __declspec(dllimport)
#endif
#else
#define KN_C_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Experiment settings. */
typedef struct KNZelBizSettings {
  const char* scene_ids;       /* JSON array of integers */
  int32_t config_type;         /* 2 switch configuration, 3 configuration */
  const char* zel_sdk_version;
  const char* model_params;    /* JSON object */
  const char* extra_params;    /* JSON object */
} KNZelBizSettings;

/* Settings read by KNService_Init; fill with KNConfig_Init first. */
typedef struct KNConfig {
  const char* app_key;         /* enters the pull sign; never logged */
  int32_t system_id;
  int32_t target;
  int32_t start_flags;         /* 1 full pull at start, 2 periodic pull, 8 network monitor */
  int32_t update_interval;     /* seconds */
  const char* app_id;
  const char* logic_environment;
  int32_t platform;
  const char* language;
  const char* sdk_version;     /* replaced by the library's own at init */
  const char* user_id;
  const char* lumid;           /* device identifier */
  const char* app_version;
  const char* os_version;
  const char* bundle_id;
  KNZelBizSettings zel_biz_settings;
  int32_t host_environment;    /* 0 production, 1 test, 2 pre-release */
} KNConfig;

/* One configuration item. */
typedef struct KNData {
  char* key;
  int32_t value_type;
  char* value;
  int32_t switch_state;
  char* exp_data;
  char* condition_id;
  char* debug_info;
} KNData;

/* Experiment data of an item; no function takes or returns it. */
typedef struct KNZelData {
  char* exp_data;
  char* condition_id;
} KNZelData;

typedef struct KNDataPair {
  char* key;
  KNData data;
} KNDataPair;

/* Items in key order; pairs is null when count is 0. */
typedef struct KNDataMap {
  KNDataPair* pairs;
  int32_t count;
} KNDataMap;

/* Event callbacks. Each KNData handed to one is the host's to free. */
typedef void (*KNLocalDataInitCallback)(int code, void* user_data);
typedef void (*KNDataAddCallback)(const char* key, KNData* data, void* user_data);
typedef void (*KNDataChangeCallback)(const char* key, KNData* old_data, KNData* new_data,
                                     void* user_data);
typedef void (*KNBizDataUpdateCallback)(const char* biz_data, void* user_data);
typedef void (*KNAllDataUpdatedCallback)(void* user_data);
typedef void (*KNDataDeleteCallback)(const char* key, void* user_data);

/* A host's event listener; a null callback is skipped. The business-update
 * and all-updated callbacks share the fifth user-data slot. */
typedef struct KNEventListener {
  void* init_user_data;
  void* add_user_data;
  void* change_user_data;
  void* delete_user_data;
  void* update_user_data;
  KNLocalDataInitCallback on_local_data_init;
  KNDataAddCallback on_data_add;
  KNDataChangeCallback on_data_change;
  KNBizDataUpdateCallback on_biz_data_update;
  KNAllDataUpdatedCallback on_all_data_updated;
  KNDataDeleteCallback on_data_delete;
} KNEventListener;

/* Levels 0 TRACE, 1 DEBUG, 2 INFO, 3 WARN, 4 ERROR. */
typedef void (*KNLogCallback)(int level, const char* line, void* user_data);
/* data: the item, or null when it is absent. */
typedef void (*KNDataCallback)(int code, KNData* data, void* user_data);
typedef void (*KNDataMapCallback)(int code, KNDataMap* map, void* user_data);
/* second: always 0. Pulled items are read back or seen through listeners. */
typedef void (*KNPullCallback)(int code, int second, void* user_data);
typedef void (*KNSwitchCallback)(int code, void* user_data);

/* Opaque handle of one configuration client. */
typedef struct KNService KNService;

/* Defaults: system id 10013, interval 14400, platform 13, start flags 0,
 * environment "", every other string null, settings as below. */
KN_C_EXPORT void KNConfig_Init(KNConfig* config);
/* Every field null or 0. */
KN_C_EXPORT void KNZelBizSettings_Init(KNZelBizSettings* settings);

KN_C_EXPORT KNService* KNService_Create(void);
/* Ends the service for good. It returns once no callback of this service
 * (event, log, pull, read, map or switch callback) runs on another thread,
 * and none is called afterwards: a pull or an asynchronous read that has
 * not called back by then never does. Called from inside one of the
 * service's callbacks, it does not wait for that callback. Null ignored. */
KN_C_EXPORT void KNService_Destroy(KNService* service);
/* The log callback receives every line of the configuration client, one
 * call at a time; null writes none. Lines are written where they happen,
 * also while the library holds its locks: the log callback must not call
 * KNService_ functions, nor wait for a thread that does. False when the
 * client could not open its store. Event records added before Init hear
 * the first load. */
KN_C_EXPORT bool KNService_Init(KNService* service, const char* db_root_path,
                                const KNConfig* config, void* log_user_data,
                                KNLogCallback log_callback);

/* Appends the record (a record added twice is called twice); null ignored.
 * Delivery holds no lock: a callback may add or remove records, its own
 * included, and removal or destroy on another thread waits for a delivery
 * in progress to the record it takes out. */
KN_C_EXPORT void KNService_AddEventListener(KNService* service, const KNEventListener* listener);
/* Takes out the first entry of the record; once it returns, that entry is
 * not called again nor still running on another thread. */
KN_C_EXPORT void KNService_RemoveEventListener(KNService* service,
                                               const KNEventListener* listener);

KN_C_EXPORT bool KNService_GetKonfaDataByKey(KNService* service, const char* key,
                                             void* user_data, KNDataCallback callback);
/* Null when the item is absent. */
KN_C_EXPORT KNData* KNService_SyncGetKonfaDataByKey(KNService* service, const char* key);
/* The map callback comes later, on a thread of its own that
 * KNService_WaitForNetworkTasks counts: before KNService_Destroy returns,
 * or never. */
KN_C_EXPORT bool KNService_GetKonfaAllDataMap(KNService* service, void* user_data,
                                              KNDataMapCallback callback);
KN_C_EXPORT KNDataMap* KNService_SyncGetKonfaAllDataMap(KNService* service);
/* "0.3.0"; do not free. */
KN_C_EXPORT const char* KNService_GetSDKVersion(KNService* service);

/* Pulls return true when the call reached the client; a pull it refuses
 * never calls back. params: JSON object of strings and numbers. */
KN_C_EXPORT bool KNService_RequestFullRemoteData(KNService* service, const char* params,
                                                 void* user_data, KNPullCallback callback);
KN_C_EXPORT bool KNService_RequestBatchRemoteDataByScene(KNService* service, int64_t scene_id,
                                                         const char* params, void* user_data,
                                                         KNPullCallback callback);
/* scene_ids: JSON array of integers; other elements are skipped. */
KN_C_EXPORT bool KNService_RequestBatchRemoteDataByScenes(KNService* service,
                                                          const char* scene_ids,
                                                          const char* params, void* user_data,
                                                          KNPullCallback callback);
/* keys: JSON array; arrays and objects in it are skipped, other elements
 * read as text. */
KN_C_EXPORT bool KNService_RequestRemoteDataByKeys(KNService* service, const char* keys,
                                                   const char* params, void* user_data,
                                                   KNPullCallback callback);
KN_C_EXPORT bool KNService_RequestSingleRemoteDataByKey(KNService* service, const char* key,
                                                        const char* params, void* user_data,
                                                        KNPullCallback callback);

KN_C_EXPORT void KNService_SetZelBizSettings(KNService* service,
                                             const KNZelBizSettings* settings);
KN_C_EXPORT bool KNService_SwitchEnvironment(KNService* service, const char* environment,
                                             void* user_data, KNSwitchCallback callback);
KN_C_EXPORT bool KNService_SwitchHostEnvironment(KNService* service, int host_environment,
                                                 void* user_data, KNSwitchCallback callback);
KN_C_EXPORT bool KNService_SwitchUserId(KNService* service, const char* user_id,
                                        void* user_data, KNSwitchCallback callback);

/* Waits up to timeout_ms until no network thread of the library runs (nor
 * the thread of an asynchronous read of all items); true when none does.
 * Call it before the process exits, after destroying the services. */
KN_C_EXPORT bool KNService_WaitForNetworkTasks(int timeout_ms);

#ifdef __cplusplus
}
#endif

#endif /* KONFA_KONFA_C_API_H_ */
