/* A host of the flat C interface written in C: init, pulls, reads,
 * listeners, a switch and destroy against the build's development address,
 * freeing every result with free(). Input records other than the listener
 * live on the stack of one helper call each, so a library that kept them
 * would read dead stack. Prints one line per step and "ok" at the end;
 * exits 1 on the first failed check.
 *
 *   konfa_c_host <storage-root> <app-id> <app-key>
 */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "konfa/konfa_c_api.h"
#include "tests/support/c_waiter.h"

#define CHECK(condition)                                                        \
  do {                                                                          \
    if (!(condition)) {                                                         \
      fprintf(stderr, "konfa_c_host: check failed at line %d: %s\n", __LINE__, \
              #condition);                                                      \
      exit(1);                                                                  \
    }                                                                           \
  } while (0)

static void FreeData(KNData* data) {
  if (data == NULL) return;
  free(data->key);
  free(data->value);
  free(data->exp_data);
  free(data->condition_id);
  free(data->debug_info);
  free(data);
}

static void FreeMap(KNDataMap* map) {
  if (map == NULL) return;
  for (int32_t i = 0; i < map->count; ++i) {
    free(map->pairs[i].key);
    free(map->pairs[i].data.key);
    free(map->pairs[i].data.value);
    free(map->pairs[i].data.exp_data);
    free(map->pairs[i].data.condition_id);
    free(map->pairs[i].data.debug_info);
  }
  free(map->pairs);
  free(map);
}

/* What the listener saw. */
typedef struct Seen {
  Waiter init;
  Waiter added;
  Waiter changed;
  Waiter deleted;
  Waiter all_updated;
  int biz_updates;
  int welcome_value_ok;
} Seen;

static void OnInit(int code, void* user_data) { WaiterAdd(&((Seen*)user_data)->init, code); }

static void OnAdd(const char* key, KNData* data, void* user_data) {
  Seen* seen = (Seen*)user_data;
  if (strcmp(key, "welcome.text") == 0 && strcmp(data->value, "Hello") == 0) {
    seen->welcome_value_ok = 1;
  }
  FreeData(data);
  WaiterAdd(&seen->added, 0);
}

static void OnChange(const char* key, KNData* old_data, KNData* new_data, void* user_data) {
  (void)key;
  FreeData(old_data);
  FreeData(new_data);
  WaiterAdd(&((Seen*)user_data)->changed, 0);
}

static void OnBiz(const char* text, void* user_data) {
  (void)text;
  ++((Seen*)user_data)->biz_updates;
}

static void OnAll(void* user_data) { WaiterAdd(&((Seen*)user_data)->all_updated, 0); }

static void OnDelete(const char* key, void* user_data) {
  (void)key;
  WaiterAdd(&((Seen*)user_data)->deleted, 0);
}

static void OnPull(int code, int second, void* user_data) {
  CHECK(second == 0);
  WaiterAdd((Waiter*)user_data, code);
}

static void OnSwitch(int code, void* user_data) { WaiterAdd((Waiter*)user_data, code); }

/* Item callback: frees the item, records 1 when present. */
static void OnItem(int code, KNData* data, void* user_data) {
  const int present = data != NULL;
  FreeData(data);
  WaiterAdd((Waiter*)user_data, code * 10 + present);
}

static void OnMap(int code, KNDataMap* map, void* user_data) {
  const int count = map != NULL ? map->count : -1;
  FreeMap(map);
  WaiterAdd((Waiter*)user_data, code * 100 + count);
}

static void OnLog(int level, const char* line, void* user_data) {
  CHECK(level >= 0 && level <= 4);
  CHECK(line != NULL);
  ++*(int*)user_data;
}

static KNEventListener* NewListener(Seen* seen) {
  KNEventListener* listener = calloc(1, sizeof(*listener));
  CHECK(listener != NULL);
  listener->init_user_data = seen;
  listener->add_user_data = seen;
  listener->change_user_data = seen;
  listener->delete_user_data = seen;
  listener->update_user_data = seen;
  listener->on_local_data_init = OnInit;
  listener->on_data_add = OnAdd;
  listener->on_data_change = OnChange;
  listener->on_biz_data_update = OnBiz;
  listener->on_all_data_updated = OnAll;
  listener->on_data_delete = OnDelete;
  return listener;
}

/* The configuration record lives only during this call. */
static bool InitService(KNService* service, const char* root, const char* app_id,
                        const char* app_key, int* log_lines) {
  KNConfig config;
  KNConfig_Init(&config);
  char user_id[] = "c-host-user";
  config.app_id = app_id;
  config.app_key = app_key;
  config.user_id = user_id;
  config.system_id = 10001;
  const bool ok = KNService_Init(service, root, &config, log_lines, OnLog);
  memset(&config, 0xee, sizeof(config));
  memset(user_id, 'x', sizeof(user_id) - 1);
  return ok;
}

static void SetSettings(KNService* service) {
  KNZelBizSettings settings;
  KNZelBizSettings_Init(&settings);
  char model[] = "{\"m\":\"1\"}";
  settings.config_type = 3;
  settings.model_params = model;
  KNService_SetZelBizSettings(service, &settings);
  memset(model, 'x', sizeof(model) - 1);
}

/* Sends a pull through `send` with params built on this call's stack. */
static int FullPull(KNService* service, const char* scene_ids, const char* keys) {
  Waiter done;
  WaiterInit(&done);
  char params[64];
  snprintf(params, sizeof(params), "{\"host\":\"c\",\"round\":%d}", 1);
  bool sent;
  if (scene_ids != NULL) {
    sent = KNService_RequestBatchRemoteDataByScenes(service, scene_ids, params, &done, OnPull);
  } else if (keys != NULL) {
    sent = KNService_RequestRemoteDataByKeys(service, keys, params, &done, OnPull);
  } else {
    sent = KNService_RequestFullRemoteData(service, params, &done, OnPull);
  }
  memset(params, 'x', sizeof(params) - 1);
  CHECK(sent);
  const int code = WaiterWait(&done, 1);
  WaiterDone(&done);
  return code;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: konfa_c_host <storage-root> <app-id> <app-key>\n");
    return 2;
  }
  int log_lines = 0;
  Seen seen;
  memset(&seen, 0, sizeof(seen));
  WaiterInit(&seen.init);
  WaiterInit(&seen.added);
  WaiterInit(&seen.changed);
  WaiterInit(&seen.deleted);
  WaiterInit(&seen.all_updated);

  const char* version = KNService_GetSDKVersion(NULL);
  CHECK(version == NULL);
  KNService* service = KNService_Create();
  CHECK(service != NULL);
  version = KNService_GetSDKVersion(service);
  CHECK(version != NULL && strcmp(version, "0.3.0") == 0);
  printf("version %s\n", version);

  KNEventListener* listener = NewListener(&seen);
  KNService_AddEventListener(service, listener);
  CHECK(InitService(service, argv[1], argv[2], argv[3], &log_lines));
  CHECK(WaiterWait(&seen.init, 1) == 0);
  printf("init ok, log lines %s\n", log_lines > 0 ? "yes" : "no");
  SetSettings(service);

  CHECK(FullPull(service, NULL, NULL) == 0);
  CHECK(WaiterWait(&seen.all_updated, 1) == 0);
  CHECK(WaiterCount(&seen.added) == 3);
  CHECK(WaiterCount(&seen.deleted) == 1);
  CHECK(seen.welcome_value_ok);
  printf("full pull: added %d, deleted %d, business updates %d\n", WaiterCount(&seen.added),
         WaiterCount(&seen.deleted), seen.biz_updates);

  KNData* item = KNService_SyncGetKonfaDataByKey(service, "limit.count");
  CHECK(item != NULL && strcmp(item->value, "42") == 0 && item->value_type == 2);
  printf("read limit.count = %s\n", item->value);
  FreeData(item);
  CHECK(KNService_SyncGetKonfaDataByKey(service, "no.such.key") == NULL);

  KNDataMap* map = KNService_SyncGetKonfaAllDataMap(service);
  CHECK(map != NULL && map->count == 3);
  CHECK(strcmp(map->pairs[0].key, "limit.count") == 0);
  printf("all items %d\n", map->count);
  FreeMap(map);

  Waiter reads;
  WaiterInit(&reads);
  CHECK(KNService_GetKonfaDataByKey(service, "welcome.text", &reads, OnItem));
  CHECK(KNService_GetKonfaDataByKey(service, "no.such.key", &reads, OnItem));
  CHECK(KNService_GetKonfaAllDataMap(service, &reads, OnMap));
  CHECK(WaiterWait(&reads, 3) == 3);
  WaiterDone(&reads);

  CHECK(FullPull(service, "[5, \"skipped\", 7]", NULL) == 0);
  CHECK(FullPull(service, NULL, "[\"welcome.text\", {\"skipped\":1}]") == 0);
  CHECK(WaiterWait(&seen.changed, 1) == 0);
  printf("scene and key pulls: changed %s\n", WaiterCount(&seen.changed) > 0 ? "yes" : "no");

  KNService_RemoveEventListener(service, listener);
  free(listener);
  const int changed_before = WaiterCount(&seen.changed);
  CHECK(FullPull(service, NULL, NULL) == 0);
  CHECK(WaiterCount(&seen.changed) == changed_before);
  printf("removed listener is not called\n");

  Waiter switched;
  WaiterInit(&switched);
  CHECK(KNService_SwitchUserId(service, "c-host-user-2", &switched, OnSwitch));
  CHECK(WaiterWait(&switched, 1) == 0);
  WaiterDone(&switched);
  KNData* other_user = KNService_SyncGetKonfaDataByKey(service, "limit.count");
  CHECK(other_user == NULL);
  printf("switched user\n");

  KNService_Destroy(service);
  CHECK(KNService_WaitForNetworkTasks(30000));
  WaiterDone(&seen.init);
  WaiterDone(&seen.added);
  WaiterDone(&seen.changed);
  WaiterDone(&seen.deleted);
  WaiterDone(&seen.all_updated);
  printf("ok\n");
  return 0;
}
