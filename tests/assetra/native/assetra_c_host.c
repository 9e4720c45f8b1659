/* A host of the resource client's flat C interface written in C, against
 * the build's development address, whose service holds the resources r1
 * (version 1), r2 (version 1, scene 7) and r3 (version 2, scene 7), each a
 * zip package of one file "a.txt" holding "content-<id>". It runs every
 * operation once or more, frees every returned record with free(), and
 * keeps every input record and block on the stack of one short helper
 * call, overwritten once the call returns, so a library that kept them
 * would read dead stack. Prints one line per step and "ok" at the end,
 * each after "host: " (the library writes lines of its own to standard
 * output); exits 1 on the first failed check.
 *
 *   assetra_c_host <kv-root> <resource-root> <app-id> <app-key>
 */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "assetra/native/assetra_c_api.h"
#include "konfa/konfa_c_api.h"
#include "tests/support/c_waiter.h"

/* Ends at once: the library's threads are still running. */
#define CHECK(condition)                                                          \
  do {                                                                            \
    if (!(condition)) {                                                           \
      fprintf(stderr, "assetra_c_host: check failed at line %d: %s\n", __LINE__, \
              #condition);                                                        \
      fflush(NULL);                                                               \
      _Exit(1);                                                                   \
    }                                                                             \
  } while (0)

#define REPORT(line) printf("host: %s\n", line)

/* Both are set in main before the first library call and only read afterwards, so the callbacks
   read them without a lock. */
static const char* app_id;
static const char* app_key;

/* ---- The log sink: every line kept, from any thread. ---- */

typedef struct LogLine {
  /* Matched exactly by FindLine, so an expected line logged at another level counts as absent. */
  int32_t level;
  char* text;
} LogLine;

/* Guards the three variables below, since lines may come from the library's threads while a step
   searches them. */
static pthread_mutex_t log_mutex = PTHREAD_MUTEX_INITIALIZER;
static LogLine* log_lines;
static size_t log_count;
static size_t log_capacity;

/* Keeps its own copy of the text, so nothing depends on how long the caller's string lives. The
   array grows by doubling: 256 entries, then 512, then 1024. */
static void OnLog(int32_t level, const char* text) {
  pthread_mutex_lock(&log_mutex);
  if (log_count == log_capacity) {
    log_capacity = log_capacity == 0 ? 256 : log_capacity * 2;
    log_lines = realloc(log_lines, log_capacity * sizeof(*log_lines));
    /* A failed realloc ends the process here, so the old array need not be remembered for freeing. */
    CHECK(log_lines != NULL);
  }
  log_lines[log_count].level = level;
  log_lines[log_count].text = strdup(text);
  CHECK(log_lines[log_count].text != NULL);
  ++log_count;
  pthread_mutex_unlock(&log_mutex);
}

/* The index of the first line at or after `from` with this level and
 * text, or -1. */
static long FindLine(size_t from, int32_t level, const char* text) {
  /* Stays -1 until a match, which also ends the loop, so a later duplicate never replaces the
     first hit. */
  long found = -1;
  pthread_mutex_lock(&log_mutex);
  for (size_t i = from; i < log_count && found < 0; ++i) {
    if (log_lines[i].level == level && strcmp(log_lines[i].text, text) == 0) found = (long)i;
  }
  pthread_mutex_unlock(&log_mutex);
  return found;
}

/* Taken before a call, the count is the index of the next line to come. Passed to FindLine as
   `from`, it leaves out everything logged earlier. */
static size_t LogCount(void) {
  pthread_mutex_lock(&log_mutex);
  const size_t count = log_count;
  pthread_mutex_unlock(&log_mutex);
  return count;
}

/* Searches the whole log, so it shows that the line came at some time in the run, not that the
   latest call wrote it. Use FindLine with a LogCount where that matters. */
static int HasLine(int32_t level, const char* text) { return FindLine(0, level, text) >= 0; }

/* Ignores the level, unlike FindLine; each comparison adds 1 for an equal text and 0 otherwise. */
static int CountLines(const char* text) {
  int count = 0;
  pthread_mutex_lock(&log_mutex);
  for (size_t i = 0; i < log_count; ++i) count += strcmp(log_lines[i].text, text) == 0;
  pthread_mutex_unlock(&log_mutex);
  return count;
}

/* Must be the last use of the log: it takes no lock and leaves the pointer and the count as they
   were. main takes the sink out first. */
static void FreeLog(void) {
  for (size_t i = 0; i < log_count; ++i) free(log_lines[i].text);
  free(log_lines);
}

/* ---- Global callbacks. ---- */

static Waiter first_loaded;
/* Stays at 0 for the whole run, although r1 is loaded several times; main checks that at the end. */
static Waiter refreshed;
/* Counts full pulls only. FullPull runs twice on a resolved handle, so main expects 1 and later 2;
   the single-key update in between must not raise it. */
static Waiter pull_all;
static Waiter config_deleted;

/* Expected once each for r1, r2 and r3. FirstLoadThenLocalAnswer brings r1, the batch by ids r2
   and the scene batch r3; later loads of the same resources must not count again. */
static void OnFirstLoaded(const char* res_id, const AssetraModelC* model) {
  CHECK(model != NULL && strcmp(model->id, res_id) == 0 && model->errorCode == 0);
  WaiterAdd(&first_loaded, 0);
}

static void OnRefreshed(const char* res_id, const AssetraModelC* model) {
  CHECK(model != NULL && strcmp(model->id, res_id) == 0);
  WaiterAdd(&refreshed, 0);
}

static void OnPullAll(const AssetraModelDictC* models) { WaiterAdd(&pull_all, models->count); }

static void OnConfigDeleted(const AssetraStringArrayC* res_ids) {
  WaiterAdd(&config_deleted, res_ids->count);
}

/* Refuses every version of r3 below 100. */
static int32_t MinVersion(const AssetraAppInfoC* app_info, const char* res_id) {
  /* The app info must carry the identity GetHandle passed in. GetHandle sets no target, yet 1 is
     expected here. */
  CHECK(app_info != NULL && strcmp(app_info->appId, app_id) == 0);
  CHECK(strcmp(app_info->appKey, app_key) == 0 && strcmp(app_info->env, "online") == 0);
  CHECK(app_info->target == 1);
  /* r3 is at version 2, so a minimum of 100 refuses it. The -1 for the others is the value the
     library also logs when no delegate is set. */
  return strcmp(res_id, "r3") == 0 ? 100 : -1;
}

/* ---- What one call's blocks saw. ---- */

typedef struct Call {
  Waiter done; /* completions */
  /* Guards the progress fields below. The completion's fields are written without it: they are
     complete before WaiterAdd, and the steps read them only after the waiter has counted that
     call. */
  pthread_mutex_t progress_mutex;
  int progress_calls;
  float last_progress;
  unsigned int last_completed;
  unsigned int last_total;
  bool result;
  int32_t error_code;      /* -1: no error record */
  int32_t model_code;      /* errorCode of the model record */
  /* Longer ids are cut to 31 characters by snprintf, which is ample for the ids used here. */
  char model_id[32];
  int32_t model_version;
  char local_path[512];
  int32_t errors;          /* batch: entries of the two lists */
  int32_t models;
  char model_ids[64];      /* batch: the models' ids, blank-separated */
} Call;

/* Also readies a Call for its next use after CallDone. The code starts at -1 because OnAllConfigs
   never sets it, while model_code starts at 0 and so means nothing until a completion has been
   counted. */
static void CallInit(Call* call) {
  memset(call, 0, sizeof(*call));
  WaiterInit(&call->done);
  pthread_mutex_init(&call->progress_mutex, NULL);
  call->error_code = -1;
}

/* Run it only when no block given this Call can fire any more: the blocks' context points at it,
   and it lives on the stack of a step. */
static void CallDone(Call* call) {
  WaiterDone(&call->done);
  pthread_mutex_destroy(&call->progress_mutex);
}

/* Takes the lock because a progress block may still be running on another thread. */
static int ProgressCalls(Call* call) {
  pthread_mutex_lock(&call->progress_mutex);
  const int calls = call->progress_calls;
  pthread_mutex_unlock(&call->progress_mutex);
  return calls;
}

/* Progress is a fraction from 0 to 1, both ends included; a value outside that range ends the run
   at once. */
static void OnProgress(void* context, float progress) {
  Call* call = context;
  CHECK(progress >= 0.0f && progress <= 1.0f);
  pthread_mutex_lock(&call->progress_mutex);
  ++call->progress_calls;
  call->last_progress = progress;
  pthread_mutex_unlock(&call->progress_mutex);
}

/* A model record is demanded even for a failure, where it carries an errorCode such as 90002. The
   strings are copied out, so the steps need no record after the callback returns. */
static void OnComplete(void* context, bool result, const AssetraErrorC* error,
                       const AssetraModelC* model) {
  Call* call = context;
  CHECK(model != NULL);
  call->result = result;
  call->error_code = error != NULL ? error->code : -1;
  call->model_code = model->errorCode;
  /* A failed model may have no id. The placeholder keeps a null pointer away from %s and cannot
     equal an expected id. */
  snprintf(call->model_id, sizeof(call->model_id), "%s", model->id ? model->id : "(null)");
  call->model_version = model->version;
  snprintf(call->local_path, sizeof(call->local_path), "%s",
           model->localPath ? model->localPath : "");
  /* Comes last, since the waiting step reads the fields above as soon as the count goes up. */
  WaiterAdd(&call->done, 0);
}

/* Here `completed` and `total` count resources: a batch of r1 and r2 ends with 2 of 2 and progress
   1. */
static void OnBatchProgress(void* context, unsigned int completed, unsigned int total,
                            float progress) {
  Call* call = context;
  CHECK(completed <= total && progress >= 0.0f && progress <= 1.0f);
  pthread_mutex_lock(&call->progress_mutex);
  ++call->progress_calls;
  call->last_completed = completed;
  call->last_total = total;
  call->last_progress = progress;
  pthread_mutex_unlock(&call->progress_mutex);
}

/* The models' ids in order, each with its errorCode when it has one. */
static void KeepModels(Call* call, const AssetraModelDictC* models) {
  CHECK(models != NULL);
  call->models = models->count;
  call->model_ids[0] = '\0';
  for (int32_t i = 0; i < models->count; ++i) {
    const AssetraModelC* model = models->pairs[i].model;
    CHECK(model != NULL);
    char entry[40];
    /* The blank goes before every entry but the first, so three models give "r1 r2 r3" with
       nothing trailing. */
    snprintf(entry, sizeof(entry), "%s%s", i == 0 ? "" : " ", models->pairs[i].resId);
    /* The bound leaves room for the terminator: with "r1" already stored, at most 64 - 2 - 1 = 61
       more characters are appended. */
    strncat(call->model_ids, entry, sizeof(call->model_ids) - strlen(call->model_ids) - 1);
    /* Only a model without an error must carry the id it is listed under; the id of an error
       record may be null and is not read. */
    if (model->errorCode == 0) CHECK(strcmp(model->id, models->pairs[i].resId) == 0);
  }
}

static void OnBatchComplete(void* context, bool result, const AssetraErrorMapC* errors,
                            const AssetraModelDictC* models) {
  Call* call = context;
  /* The error list is present even when nothing failed; its count is then 0. */
  CHECK(errors != NULL);
  call->result = result;
  call->errors = errors->count;
  KeepModels(call, models);
  WaiterAdd(&call->done, 0);
}

static void OnUpdateConfigs(void* context, const AssetraModelDictC* models,
                            const AssetraErrorC* error) {
  Call* call = context;
  /* This block gets no result flag, so a step tells success by the -1 that stands for no error
     record. */
  call->error_code = error != NULL ? error->code : -1;
  KeepModels(call, models);
  WaiterAdd(&call->done, 0);
}

/* Gets neither a result nor an error, so a step can judge a full pull only by the models listed. */
static void OnAllConfigs(void* context, const AssetraModelDictC* models) {
  Call* call = context;
  KeepModels(call, models);
  WaiterAdd(&call->done, 0);
}

/* ---- Freeing what the library returns. ---- */

static void FreePairs(AssetraStringPairArrayC* list) {
  /* A model may come without inner digests, and then its list is null. */
  if (list == NULL) return;
  for (int32_t i = 0; i < list->count; ++i) {
    /* The casts drop const, which free does not accept. Strings go first, then the array that
       points at them, then the list itself. */
    free((char*)list->pairs[i].key);
    free((char*)list->pairs[i].value);
  }
  free(list->pairs);
  free(list);
}

/* Frees what the record points at but not the record, because a configuration item holds its model
   by value. Fields that are null need no test, as free ignores them. */
static void FreeModelFields(AssetraModelC* model) {
  free((char*)model->id);
  free((char*)model->md5);
  FreePairs(model->innerMd5);
  free((char*)model->downloadUrl);
  free((char*)model->fileExtra);
  free((char*)model->localPath);
  free((char*)model->homeDirectory);
  free((char*)model->sourceRelativeLocalPath);
  free((char*)model->relativeLocalPath);
  free((char*)model->sourceLocalPath);
}

static void FreeModel(AssetraModelC* model) {
  if (model == NULL) return;
  FreeModelFields(model);
  free(model);
}

static void FreeConfigDict(AssetraConfigDictC* dict) {
  if (dict == NULL) return;
  for (int32_t i = 0; i < dict->count; ++i) {
    AssetraConfigItemC* item = dict->pairs[i].item;
    free((char*)dict->pairs[i].resId);
    /* An entry may lack its item; its id has been freed by now, so nothing of the pair is left
       over. */
    if (item == NULL) continue;
    FreeModelFields(&item->model);
    /* Gathers the item's own strings so that one loop frees them; a new string field in the item
       must be added here. */
    const char* texts[] = {item->storageTag, item->task_id, item->compOrigFileDownUrl,
                           item->compressSize, item->app_min_ver, item->app_max_ver,
                           item->secretKey, item->secretMd5, item->cdnId,
                           item->extraText, item->timestamp};
    for (size_t t = 0; t < sizeof(texts) / sizeof(texts[0]); ++t) free((char*)texts[t]);
    /* Each name is freed before the array that holds it. */
    for (int32_t f = 0; f < item->subFilesCount; ++f) free((char*)item->sub_files[f]);
    free(item->sub_files);
    free(item);
  }
  free(dict->pairs);
  free(dict);
}

/* A lookup's error code, freeing the record. */
static int32_t CodeOf(AssetraModelC* model) {
  CHECK(model != NULL);
  /* Read before FreeModel releases the record, so the caller can check a lookup in one expression
     and has nothing left to free. */
  const int32_t code = model->errorCode;
  FreeModel(model);
  return code;
}

/* ---- Calls whose input records live on their own stack. ---- */

static void Init(const char* kv_root, const char* resource_root) {
  AssetraInitConfigC config;
  /* Clears the whole record first, so a field not set below is zero rather than stack garbage. */
  memset(&config, 0, sizeof(config));
  char app_version[] = "1.0.0";
  config.appVersion = app_version;
  config.lumid = "c-host-device";
  config.deviceType = "pc";
  config.systemVersion = "12";
  config.resourceRootPath = resource_root;
  config.kvRootPath = kv_root;
  config.reservedText = NULL;
  config.platform = 13;
  config.startFlags = 0;
  config.updateInterval = 14400;
  initAssetraNative(&config);
  /* Spares the terminator: a kept pointer would read "xxxxx" instead of "1.0.0", still a proper
     string but a wrong one. */
  memset(app_version, 'x', sizeof(app_version) - 1);
  /* A kept pointer field would now hold 0xee bytes, which a null test does not catch, so using it
     shows up. */
  memset(&config, 0xee, sizeof(config));
}

/* Null before initialisation. Afterwards each call makes a handle of its own, to be given back
   with releaseAssetraNative, even when the environment is empty and no instance stands behind it. */
static void* GetHandle(const char* env) {
  AssetraAppIdentityC identity;
  identity.appId = app_id;
  identity.appKey = app_key;
  identity.env = env;
  void* handle = getAssetraNative(&identity);
  memset(&identity, 0xee, sizeof(identity));
  return handle;
}

/* The shape shared by the plain, latest, realtime and preload calls, which lets Load drive any of
   them. */
typedef int32_t (*SingleLoad)(void*, const char*, const LoadProgressBlock*,
                              const LoadCompleteBlock*);

/* A single load with its two blocks; progress_callback NULL leaves the
 * progress block without a function. */
static void Load(SingleLoad load, void* handle, const char* res_id, Call* call,
                 int with_progress) {
  LoadProgressBlock progress = {call, with_progress ? OnProgress : NULL};
  LoadCompleteBlock complete = {call, OnComplete};
  /* The 0 returned does not tell how the load went: a load with an empty id returns 0 as well and
     reports its 1009 through the completion. */
  CHECK(load(handle, res_id, &progress, &complete) == 0);
  memset(&progress, 0xee, sizeof(progress));
  memset(&complete, 0xee, sizeof(complete));
}

/* A fetch takes no progress block, and its completion has the same form as a load's, so OnComplete
   serves both. */
static void Fetch(void* handle, const char* res_id, Call* call) {
  LoadCompleteBlock complete = {call, OnComplete};
  CHECK(fetchResConfigWithIdNative(handle, res_id, &complete) == 0);
  memset(&complete, 0xee, sizeof(complete));
}

/* Lets BatchByIds run the plain and the latest variant; the type below does the same for
   BatchByScene. */
typedef int32_t (*IdBatch)(void*, const AssetraStringArrayC*, const BatchLoadProgressBlock*,
                           const BatchLoadCompleteBlock*);
typedef int32_t (*SceneBatch)(void*, const char*, const BatchLoadProgressBlock*,
                              const BatchLoadCompleteBlock*);

static void BatchByIds(IdBatch batch, void* handle, int count, Call* call) {
  char first[] = "r1";
  char second[] = "r2";
  const char* items[] = {first, second};
  /* `count` is 2 for both ids or 0 for none. An empty batch passes a null item pointer, so the
     library must go by the count. */
  AssetraStringArrayC ids = {count, count > 0 ? items : NULL};
  BatchLoadProgressBlock progress = {call, OnBatchProgress};
  BatchLoadCompleteBlock complete = {call, OnBatchComplete};
  CHECK(batch(handle, &ids, &progress, &complete) == 0);
  /* Overwrites the two letters and leaves the terminator, so a kept id would read "xx". */
  memset(first, 'x', 2);
  memset(second, 'x', 2);
  memset(&ids, 0xee, sizeof(ids));
  memset(&progress, 0xee, sizeof(progress));
  memset(&complete, 0xee, sizeof(complete));
}

static void BatchByScene(SceneBatch batch, void* handle, const char* scene, Call* call) {
  char scene_id[8];
  /* Copied into a local buffer so that the text itself, not only the block records, can be spoiled
     after the call. Up to 7 characters fit. */
  snprintf(scene_id, sizeof(scene_id), "%s", scene);
  BatchLoadProgressBlock progress = {call, OnBatchProgress};
  BatchLoadCompleteBlock complete = {call, OnBatchComplete};
  CHECK(batch(handle, scene_id, &progress, &complete) == 0);
  memset(scene_id, 'x', sizeof(scene_id) - 1);
  memset(&progress, 0xee, sizeof(progress));
  memset(&complete, 0xee, sizeof(complete));
}

/* Takes no keys: the pull covers the whole configuration, and the completion lists every record. */
static void UpdateAll(void* handle, Call* call) {
  AllConfigsCompletionBlock complete = {call, OnAllConfigs};
  updateAllConfigsWithCompletedNative(handle, &complete);
  memset(&complete, 0xee, sizeof(complete));
}

static void UpdateKey(void* handle, const char* key, Call* call) {
  char text[8];
  snprintf(text, sizeof(text), "%s", key);
  /* The key lies behind two levels of pointers, the array and its text, and a call that finishes
     later must have copied both. */
  const char* items[] = {text};
  AssetraStringArrayC keys = {1, items};
  UpdateConfigsCompletionBlock complete = {call, OnUpdateConfigs};
  updateConfigWithKeysNative(handle, &keys, &complete);
  memset(text, 'x', sizeof(text) - 1);
  memset(&keys, 0xee, sizeof(keys));
  memset(&complete, 0xee, sizeof(complete));
}

/* The model's files with the record's own digests, and with one inner
 * digest spoiled and the recorded time cleared (so the digest counts). */
static void CheckFileValidity(void* handle, const AssetraModelC* model) {
  CHECK(isResFileValidNative(handle, model));
  /* A shallow copy: its strings still belong to `model` and its digest list lies on this stack, so
     it must never go to FreeModel. */
  AssetraModelC copy = *model;
  AssetraStringPairC pair = {"a.txt", "00000000000000000000000000000000"};
  AssetraStringPairArrayC inner = {&pair, 1};
  copy.innerMd5 = &inner;
  copy.timestamp = 0;
  CHECK(!isResFileValidNative(handle, &copy));
  memset(&pair, 0xee, sizeof(pair));
  /* A null record is answered with false rather than read. */
  CHECK(!isResFileValidNative(handle, NULL));
}

/* The first line of the file, or "" when it cannot be read. */
static void ReadText(const char* path, char* text, size_t size) {
  text[0] = '\0';
  FILE* file = fopen(path, "r");
  if (file == NULL) return;
  /* fgets returns NULL for an empty file, and after a read error the buffer's contents are not
     defined, so the text is cleared again. */
  if (fgets(text, (int)size, file) == NULL) text[0] = '\0';
  fclose(file);
}

/* ---- Steps. ---- */

static void BeforeInit(void) {
  releaseAssetraNative(NULL); /* its line is lost: no sink yet */
  setAssetraLogImpl(OnLog);
  /* Shows that the first release was not logged after the fact. The same call further down, with
     the sink in place, does log the line; the two blanks in the text belong to it. */
  CHECK(CountLines("HolderImpl  on releaseAssetraInstanceHolder") == 0);
  CHECK(GetHandle("online") == NULL);
  char line[128];
  snprintf(line, sizeof(line), "[AssetraService_C]Assetra no init return null ptr of:%s", app_id);
  CHECK(HasLine(4, line));
  releaseAssetraNative(NULL);
  CHECK(HasLine(1, "HolderImpl  on releaseAssetraInstanceHolder"));
  REPORT("before init: no handle");
}

/* Needs the sink that BeforeInit installed, or the start-up lines checked below would be lost. The
   callbacks are set before Init, so events are counted from the start. */
static void InitWithCallbacks(const char* kv_root, const char* resource_root) {
  setOnResFirstLoaded(OnFirstLoaded);
  setOnResRefreshed(OnRefreshed);
  setOnResConfigInfoPullTypeAllFinished(OnPullAll);
  setOnConfigDeleted(OnConfigDeleted);
  Init(kv_root, resource_root);
  CHECK(HasLine(2, "on rc_initAssetra"));
  CHECK(HasLine(1, "[AssetraService_C]init app info"));
  CHECK(HasLine(1, "[AssetraService_C]int required config info"));
  CHECK(HasLine(1, "[AssetraService_C]int optional config info"));
  CHECK(HasLine(1, "[AssetraService_C]init dependens"));
  /* The values in this line are those Init put in its record, so it shows that they arrived before
     the stack copies were spoiled. */
  CHECK(HasLine(2,
                "[AssetraService_C]Native Init assetra with appVersion:1.0.0|LUMID:c-host-device"
                "|deviceType:pc|systemVersion:12"));
  CHECK(HasLine(2, "[AssetraService_C]init Assetra SDK finished"));
  REPORT("init ok");
}

/* A full pull through the handle; the pull-all event comes before the
 * completion. Returns the records the completion listed. */
static int FullPull(void* handle) {
  Call call;
  CallInit(&call);
  UpdateAll(handle, &call);
  /* main reads the pull_all count straight after this step without a wait of its own, so the event
     has to come before the completion. */
  CHECK(WaiterWait(&call.done, 1) == 0);
  CHECK(strcmp(call.model_ids, "r1 r2 r3") == 0);
  const int models = call.models;
  CallDone(&call);
  return models;
}

/* Both handles stand for one instance. The first load installs r1, and the second, through the
   other handle, must be answered from that copy, so the two parts cannot be swapped. */
static void FirstLoadThenLocalAnswer(void* first, void* second) {
  Call call;
  CallInit(&call);
  Load(loadWithIdNative, first, "r1", &call, 1);
  CHECK(WaiterWait(&call.done, 1) == 0);
  CHECK(call.result && call.error_code == -1 && call.model_code == 0);
  CHECK(strcmp(call.model_id, "r1") == 0 && call.model_version == 1);
  CHECK(ProgressCalls(&call) > 0 && call.last_progress == 1.0f);
  char path[600];
  char text[64];
  /* The local path is a folder holding the unpacked package. The buffer has room for the longest
     kept path: 511 characters, 6 for "/a.txt" and the terminator make 518 of 600. */
  snprintf(path, sizeof(path), "%s/a.txt", call.local_path);
  ReadText(path, text, sizeof(text));
  CHECK(strcmp(text, "content-r1") == 0);
  CHECK(HasLine(2, "[Assetra_C]loadWithIdNative:r1"));
  CHECK(HasLine(2, "[Assetra_C]Assetra load on complete with result:1"));
  CallDone(&call);
  REPORT("first load: r1 version 1, a.txt installed, progress to 1");

  /* Starts the counters again, so the single progress call checked below belongs to the second
     load alone. */
  CallInit(&call);
  Load(loadWithIdNative, second, "r1", &call, 1);
  CHECK(WaiterWait(&call.done, 1) == 0);
  CHECK(call.result && call.model_code == 0 && strcmp(call.model_id, "r1") == 0);
  CHECK(ProgressCalls(&call) == 1 && call.last_progress == 1.0f);
  CallDone(&call);
  REPORT("local answer: progress 1 once, result 1");
}

/* Relies on the steps before it: r1 is installed, while r2 and r3 are known from the full pull but
   not yet loaded. After Batches the status checked for r2 would no longer fit. */
static void Lookups(void* handle) {
  AssetraModelC* model = resWithIdNative(handle, "r1", true);
  /* A good record has an empty message, not a null one, so strcmp may read it. */
  CHECK(model != NULL && model->errorCode == 0 && strcmp(model->errorMessage, "") == 0);
  CHECK(strcmp(model->id, "r1") == 0 && model->version == 1);
  CHECK(model->innerMd5 != NULL && model->innerMd5->count == 1);
  CHECK(strcmp(model->innerMd5->pairs[0].key, "a.txt") == 0);
  CHECK(HasLine(2, "[Assetra_C]resWithIdNative:r1 needValidate:1"));
  CHECK(HasLine(1, "AssetraVersionControlProtocolImpl:minVersionWithAppInfo:r1 minVer:-1"));
  /* Has to come before FreeModel, because it reads the record and copies its pointers. */
  CheckFileValidity(handle, model);
  FreeModel(model);

  model = latestResWithIdNative(handle, "r1", false);
  CHECK(model != NULL && model->errorCode == 0 && strcmp(model->id, "r1") == 0);
  FreeModel(model);
  CHECK(HasLine(2, "[Assetra_C]latestResWithIdNative:r1"));

  model = resWithIdNative(handle, "nope", false);
  /* An unknown resource yields a record with code 90001 and no id, never a null pointer, and the
     caller must free it like any other. */
  CHECK(model != NULL && model->errorCode == 90001 && model->id == NULL);
  CHECK(strcmp(model->errorMessage, "Res not exist") == 0);
  FreeModel(model);
  CHECK(HasLine(2, "[Assetra_C]resWithIdNative:nope needValidate:0"));
  CHECK(CodeOf(latestResWithIdNative(handle, "nope", true)) == 90001);
  /* A null id is treated like an unknown one. */
  CHECK(CodeOf(resWithIdNative(handle, NULL, true)) == 90001);

  /* r2 has a configuration record before any of its files are loaded, which is what this lookup
     returns. */
  model = fetchedResConfigWithIdNative(handle, "r2");
  CHECK(model != NULL && model->errorCode == 0 && strcmp(model->id, "r2") == 0);
  FreeModel(model);
  /* Unlike resWithIdNative, this lookup answers an unknown id with null, so there is no record to
     free. */
  CHECK(fetchedResConfigWithIdNative(handle, "nope") == NULL);
  CHECK(HasLine(2, "[Assetra_C]fetchedResConfigWithIdNative:nope"));

  AssetraConfigDictC* configs = allAssetraConfigDictNative(handle);
  CHECK(configs != NULL && configs->count == 3);
  /* The records are sorted by id, so index 2 is r3, the one resource at version 2. */
  CHECK(strcmp(configs->pairs[2].resId, "r3") == 0);
  CHECK(configs->pairs[2].item != NULL && configs->pairs[2].item->model.version == 2);
  FreeConfigDict(configs);

  /* Status 0 is the installed r1, 1 is r2 with only its configuration known, and 5 is an id
     without a record. Delegate and UnresolvedHandles meet two more values, 3 and 7. */
  CHECK(getStatusNative(handle, "r1") == 0);
  CHECK(getStatusNative(handle, "r2") == 1);
  CHECK(getStatusNative(handle, "nope") == 5);
  CHECK(HasLine(2, "[Assetra_C]getStatusNative resId:nope"));
  /* No task serves it (r1's may still refresh in the background). */
  CHECK(!cancelDownloadWithIdNative(handle, "nope"));
  CHECK(HasLine(2, "[Assetra_C]cancelDownloadWithIdNative:nope"));
  REPORT("lookups: r1 version 1, unknown 90001, fetched r2, 3 records, status 0 1 5, "
         "files valid 1 0, cancel 0");
}

/* Loads r2 and r3 for the first time. Delegate needs r3 installed, and Deletes needs r2, so this
   step must run before both. */
static void Batches(void* handle) {
  Call call;
  CallInit(&call);
  BatchByIds(batchLoadWithIdsNative, handle, 2, &call);
  /* By id, the completion has come before the call returned. */
  CHECK(WaiterCount(&call.done) == 1);
  CHECK(call.result && call.errors == 0 && strcmp(call.model_ids, "r1 r2") == 0);
  /* The last progress call must report the finished state, 2 of 2, even though r1 was already
     installed. */
  CHECK(ProgressCalls(&call) > 0 && call.last_total == 2 && call.last_completed == 2);
  CHECK(call.last_progress == 1.0f);
  CHECK(HasLine(2, "[Assetra_C]batchLoadWithIdsNative"));
  CallDone(&call);

  CallInit(&call);
  BatchByIds(batchLoadLatestWithIdsNative, handle, 0, &call);
  /* An empty batch succeeds at once with both lists empty, and has no progress to report. */
  CHECK(WaiterCount(&call.done) == 1 && call.result && call.errors == 0 && call.models == 0);
  CHECK(ProgressCalls(&call) == 0);
  CHECK(HasLine(2, "[Assetra_C]batchLoadLatestWithIdsNative"));
  CallDone(&call);
  REPORT("batch by ids: r1 r2; empty batch: one completion, no progress");

  CallInit(&call);
  BatchByScene(batchLoadWithSceneIdNative, handle, "7", &call);
  /* Unlike the batches by id, the completion is waited for here, since it may come after the call
     has returned. */
  CHECK(WaiterWait(&call.done, 1) == 0);
  /* Scene 7 holds r2 and r3 but not r1, so r1 in this list would mean that the scene was ignored. */
  CHECK(call.result && call.errors == 0 && strcmp(call.model_ids, "r2 r3") == 0);
  CallDone(&call);
  CallInit(&call);
  BatchByScene(batchLoadLatestWithSceneIdNative, handle, "7", &call);
  CHECK(WaiterWait(&call.done, 1) == 0);
  CHECK(call.result && strcmp(call.model_ids, "r2 r3") == 0);
  CHECK(HasLine(2, "[Assetra_C]batchLoadWithSceneIdNative"));
  CHECK(HasLine(2, "[Assetra_C]batchLoadLatestWithSceneIdNative"));
  CallDone(&call);
  REPORT("scene 7: r2 r3");
}

static void Updates(void* handle) {
  Call call;
  CallInit(&call);
  UpdateKey(handle, "r1", &call);
  CHECK(WaiterWait(&call.done, 1) == 0);
  /* Only the key asked for is listed, although the instance knows three records. */
  CHECK(call.error_code == -1 && strcmp(call.model_ids, "r1") == 0);
  CHECK(HasLine(2, "[Assetra_C]updateConfigWithKeysNative"));
  /* This line was logged by the full pull in main, not by a call in this step. */
  CHECK(HasLine(2, "[Assetra_C]updateAllConfigsWithCompletedNative"));
  CallDone(&call);

  CallInit(&call);
  Fetch(handle, "r2", &call);
  CHECK(WaiterWait(&call.done, 1) == 0);
  CHECK(call.result && call.error_code == -1 && strcmp(call.model_id, "r2") == 0);
  CHECK(HasLine(2, "[Assetra_C]fetchResConfigWithIdNative:r2"));
  CallDone(&call);
  REPORT("configuration updates: r1; fetch r2");
}

static void EmptyIdAndSkippedProgress(void* handle) {
  Call call;
  CallInit(&call);
  Load(loadWithIdNative, handle, "", &call, 0);
  /* Read without waiting: the completion for an empty id must have run inside the call. */
  CHECK(WaiterCount(&call.done) == 1);
  CHECK(!call.result && call.error_code == 1009 && call.model_code == 90002);
  /* Looks for the pair of lines one failed load writes, the error at level 2 and then the missing
     model at level 4. The text runs "0error" together because the library puts no blank there. */
  const long error_line = FindLine(0, 2,
                                   "[Assetra_C]Assetra load on complete with result:0error "
                                   "code:1009 domain:AssetraErrorDomain localizedDescription:"
                                   "Invalid res id");
  CHECK(error_line >= 0);
  CHECK(FindLine((size_t)error_line, 4,
                 "[Assetra_C]Assetra load on complete with result:0but res model is null") >
        error_line);
  /* A null id goes the same way as an empty one. The Call is not reset, so the count goes from 1
     to 2. */
  Load(loadWithIdNative, handle, NULL, &call, 0);
  CHECK(WaiterCount(&call.done) == 2 && call.error_code == 1009);
  CallDone(&call);
  REPORT("empty id: 1009 and a 90002 model before the call returned");

  CallInit(&call);
  Load(loadLatestWithIdNative, handle, "r1", &call, 0);
  CHECK(WaiterWait(&call.done, 1) == 0);
  /* The load succeeds, and the progress count stays 0 because its block had no function. */
  CHECK(call.result && strcmp(call.model_id, "r1") == 0 && ProgressCalls(&call) == 0);
  CHECK(HasLine(2, "[Assetra_C]loadLatestWithIdNative:r1"));
  CallDone(&call);
  /* Nothing to call: an empty id answers before the call returns. */
  CHECK(loadLatestWithIdNative(handle, "", NULL, NULL) == 0);

  /* Both ask the service; r1 is current, so nothing is downloaded. */
  const SingleLoad others[] = {loadRealtimeLatestWithIdNative, preloadLatestWithIdNative};
  for (size_t i = 0; i < sizeof(others) / sizeof(others[0]); ++i) {
    CallInit(&call);
    Load(others[i], handle, "r1", &call, 1);
    CHECK(WaiterWait(&call.done, 1) == 0);
    CHECK(call.result && call.error_code == -1);
    CallDone(&call);
  }
  CHECK(HasLine(2, "[Assetra_C]loadRealtimeLatestWithIdNative:r1"));
  CHECK(HasLine(2, "[Assetra_C]preloadLatestWithIdNative:r1"));
  REPORT("a progress block without a function is skipped; realtime and preload loads");
}

/* r3 has to be installed by now, so that its refusal can come only from the minimum version and
   not from missing files. */
static void Delegate(void* handle) {
  setGetMinVersionDelegate(MinVersion);
  CHECK(CodeOf(resWithIdNative(handle, "r3", true)) == 90001);
  CHECK(HasLine(1, "AssetraVersionControlProtocolImpl:minVersionWithAppInfo:r3 minVer:100"));
  /* A version below the minimum has a status of its own, 3, although the lookup answers with the
     same 90001 as for an unknown id. */
  CHECK(getStatusNative(handle, "r3") == 3);
  setGetMinVersionDelegate(NULL);
  /* Code 0 after the delegate is taken out shows that the refusal had left the installed files
     alone. */
  CHECK(CodeOf(resWithIdNative(handle, "r3", true)) == 0);
  REPORT("delegate: r3 below 100 refused");
}

/* Covers two kinds of handle without an instance: one made for an empty environment, which is not
   null, and a null pointer. Both give code 90000, but with different messages. */
static void UnresolvedHandles(void) {
  void* empty = GetHandle("");
  CHECK(empty != NULL);
  AssetraModelC* model = resWithIdNative(empty, "r1", true);
  CHECK(model != NULL && model->errorCode == 90000 && model->id == NULL);
  CHECK(strcmp(model->errorMessage, "resWithId error instance assetraPtr ois nullptr") == 0);
  FreeModel(model);
  model = latestResWithIdNative(NULL, "r1", true);
  CHECK(model != NULL && model->errorCode == 90000);
  CHECK(strcmp(model->errorMessage, "resWithId error instance is NULL") == 0);
  FreeModel(model);
  /* Status 7 marks a handle without an instance, apart from the 5 an unknown id gets. */
  CHECK(getStatusNative(empty, "r1") == 7);
  CHECK(fetchedResConfigWithIdNative(empty, "r1") == NULL);
  CHECK(allAssetraConfigDictNative(empty) == NULL);
  CHECK(!cancelDownloadWithIdNative(empty, "r1"));
  CHECK(deleteResNative(empty, "r1") == 0);
  /* The delete returned 0 all the same, so only the absent log line shows that it never reached an
     instance. */
  CHECK(CountLines("[Assetra_C]deleteResNative resId:r1") == 0);
  CHECK(deleteAllNative(empty) == 0);

  /* No block of an unresolved handle is ever called. */
  Call call;
  /* One Call serves all seven calls below, so a single look at its counters covers them. Empty ids
     and an empty batch are used where a resolved handle would have answered before returning. */
  CallInit(&call);
  Load(loadWithIdNative, empty, "", &call, 1);
  Load(preloadLatestWithIdNative, NULL, "r1", &call, 1);
  Fetch(empty, "", &call);
  BatchByIds(batchLoadWithIdsNative, empty, 0, &call);
  BatchByScene(batchLoadWithSceneIdNative, empty, "", &call);
  UpdateAll(empty, &call);
  UpdateKey(empty, "r1", &call);
  CHECK(WaiterCount(&call.done) == 0 && ProgressCalls(&call) == 0);
  CallDone(&call);
  AssetraModelC probe;
  /* Zeroed so that every field has a defined value if the library looks at the record. */
  memset(&probe, 0, sizeof(probe));
  CHECK(!isResFileValidNative(empty, &probe));
  releaseAssetraNative(empty);
  REPORT("empty env: 90000 ois nullptr, status 7, no block called");
}

/* Runs last of the steps, since it removes the resources the others work with. r2 goes first and
   r1 must survive that; then everything goes. */
static void Deletes(void* handle) {
  CHECK(deleteResNative(handle, "r2") == 0);
  CHECK(HasLine(2, "[Assetra_C]deleteResNative resId:r2"));
  CHECK(CodeOf(resWithIdNative(handle, "r2", false)) == 90001);
  CHECK(CodeOf(resWithIdNative(handle, "r1", false)) == 0);
  /* Only lines from here on count, so the deleteAllNative call on the unresolved handle cannot
     stand in for this one. */
  const size_t before = LogCount();
  CHECK(deleteAllNative(handle) == 0);
  const long first = FindLine(before, 2, "[Assetra_C]deleteAllNative");
  /* The second line must follow the first. A missing line gives -1, which fails this comparison
     too. */
  CHECK(first >= 0 && FindLine((size_t)first, 2, "[Assetra_C]do DeleteAllNative") > first);
  CHECK(CodeOf(resWithIdNative(handle, "r1", false)) == 90001);
  CHECK(CodeOf(latestResWithIdNative(handle, "r3", false)) == 90001);
  REPORT("deletes: r2, then all");
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: assetra_c_host <kv-root> <resource-root> <app-id> <app-key>\n");
    /* Exit status 2 means wrong arguments, apart from the 1 of a failed check. */
    return 2;
  }
  app_id = argv[3];
  app_key = argv[4];
  /* The global callbacks count on these four, so they must be ready before InitWithCallbacks
     registers them. */
  WaiterInit(&first_loaded);
  WaiterInit(&refreshed);
  WaiterInit(&pull_all);
  WaiterInit(&config_deleted);

  /* Must be the first library step, as it expects that no handle can be had yet. */
  BeforeInit();
  InitWithCallbacks(argv[1], argv[2]);

  void* first = GetHandle("online");
  void* second = GetHandle("online");
  /* The handles differ although one instance stands behind both, so each needs its own release. */
  CHECK(first != NULL && second != NULL && first != second);
  char line[128];
  snprintf(line, sizeof(line), "[AssetraService_C]get assetra create assetra ref of:%s", app_id);
  CHECK(HasLine(2, line));
  CHECK(HasLine(1, "[AssetraService_C]get assetra sharedInstance"));
  CHECK(HasLine(1, "[AssetraService_C]get assetra addResRefreshListener"));
  CHECK(HasLine(1, "[AssetraService_C]get assetra return holder"));
  CHECK(FullPull(first) == 3);
  /* Two handles are open, yet the event comes once: it belongs to the instance, not to the handle. */
  CHECK(WaiterCount(&pull_all) == 1);
  CHECK(CountLines("GlobalAssetraResRefreshListener:onResConfigInfoPullTypeAllFinished") == 1);
  REPORT("two handles, one instance: one pull-all event");

  /* The steps build on each other: r1 is loaded first, Lookups still expects r2 unloaded, Batches
     loads r2 and r3, and Delegate needs r3. Reordering them breaks the expected codes and
     statuses. */
  FirstLoadThenLocalAnswer(first, second);
  Lookups(first);
  Batches(second);
  Updates(first);
  EmptyIdAndSkippedProgress(first);
  Delegate(second);
  UnresolvedHandles();

  releaseAssetraNative(first);
  releaseAssetraNative(second);
  void* again = GetHandle("online");
  CHECK(again != NULL);
  /* Found without a new pull, so releasing both handles did not discard the instance's
     configuration. */
  AssetraModelC* held = fetchedResConfigWithIdNative(again, "r1");
  CHECK(held != NULL && strcmp(held->id, "r1") == 0);
  FreeModel(held);
  CHECK(FullPull(again) == 3);
  /* Goes from 1 to 2 and not to 3: the new handle must not make the event arrive twice. */
  CHECK(WaiterCount(&pull_all) == 2);
  REPORT("after both releases: the same instance, one more pull-all event");

  Deletes(again);
  releaseAssetraNative(again);
  /* Lets background work end before the final counts are read, so a late event cannot slip past
     them. */
  CHECK(KNService_WaitForNetworkTasks(30000));

  /* Once per resource and instance, however many handles. */
  CHECK(WaiterCount(&first_loaded) == 3);
  /* Reloading r1 while its version was current must not have been reported as a refresh. */
  CHECK(WaiterCount(&refreshed) == 0);
  CHECK(WaiterCount(&config_deleted) == 0);
  CHECK(WaiterCount(&pull_all) == 2);
  REPORT("events: first loaded 3, refreshed 0, pull-all 2");

  /* Takes the sink out before its storage is freed, because OnLog would write into the freed
     array. */
  setAssetraLogImpl(NULL);
  FreeLog();
  WaiterDone(&first_loaded);
  WaiterDone(&refreshed);
  WaiterDone(&pull_all);
  WaiterDone(&config_deleted);
  REPORT("ok");
  return 0;
}
