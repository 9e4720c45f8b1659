/* The flat C interface of the resource client, for hosts that cannot use
 * the exported classes: plain functions, C records, C callbacks and
 * callback blocks (a context pointer with a C function). Compiles as C11
 * and as C++. Each record is laid out by the platform's C rules for its
 * fields in the order declared (64-bit pointers, 32-bit int32_t, one-byte
 * bool), so a host that declares the same fields in the same order reads
 * the same layout.
 *
 * Ownership:
 * - What the host passes in is read during the call and copied; the host
 *   keeps it and may release it as soon as the call returns. A block's
 *   context is the exception: it must stay valid until the block's last
 *   call.
 * - What the library hands to a host callback is the library's and valid
 *   until the callback returns; the library then releases it with
 *   everything it holds.
 * - What a function returns is the host's. Every record, entry array and
 *   text in it is a separate C heap block (malloc/strdup), released with
 *   free(), inner blocks first: each text, each innerMd5 list (its texts,
 *   its entry array, the list), sub_files (its texts, the array), each
 *   record a dictionary points at, each entry array, the record itself.
 *   No release function is exported.
 * - errorMessage always points at the library's static text: never free it.
 * - An AssetraStringArrayC handed out by the library points at the
 *   library's own texts: neither the array nor its texts are the host's.
 *
 * Texts are NUL-terminated bytes. Where the library reads a text, NULL
 * counts as the empty text, and a NULL record as an absent one. A flag the
 * library reads is taken as one byte, non-zero true.
 *
 * Threads: callbacks and blocks run on the thread where the library
 * reports (operation-queue workers, configuration-client and download
 * threads, or the caller's), often several at once; they must be safe to
 * call concurrently. Nothing here throws into the host.
 *
 * Before it exits, a host calls KNService_WaitForNetworkTasks
 * (konfa/konfa_c_api.h): it waits for the download threads of the
 * resource client as well.
 */
#ifndef ASSETRA_NATIVE_ASSETRA_C_API_H_
#define ASSETRA_NATIVE_ASSETRA_C_API_H_

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(KA_BUILDING_LIBRARY)
#define ASSETRA_C_EXPORT __declspec(dllexport)
#else
#define ASSETRA_C_EXPORT __declspec(dllimport)
#endif
#else
#define ASSETRA_C_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Every list of pairs is the entry array, then its length. From the
 * library, entries come in ascending byte order of their keys and pairs is
 * NULL when count is 0. From the host, a NULL list, a NULL pairs or a
 * count below 1 is empty, an entry with a NULL key or value is skipped,
 * and a repeated key replaces the earlier value. */
typedef struct AssetraStringPairC {
  const char* key;
  const char* value;
} AssetraStringPairC;

typedef struct AssetraStringPairArrayC {
  AssetraStringPairC* pairs;
  int32_t count;
} AssetraStringPairArrayC;

/* A resource as the host sees it, or an error record: every field zero or
 * NULL but errorCode and errorMessage. Error codes: 90000 the handle does
 * not resolve, 90001 no such resource, 90002 no model to convert. In a
 * resource record every text is non-NULL (possibly empty), innerMd5 is
 * non-NULL, errorCode is 0 and errorMessage is "". */
typedef struct AssetraModelC {
  const char* id;
  int32_t version;
  int32_t size;
  const char* md5;                          /* of the package */
  AssetraStringPairArrayC* innerMd5;        /* inner file name -> MD5 */
  const char* downloadUrl;
  const char* fileExtra;
  int32_t noNeedUnZip;
  const char* localPath;                    /* homeDirectory + relativeLocalPath */
  const char* homeDirectory;
  const char* sourceRelativeLocalPath;
  const char* relativeLocalPath;
  const char* sourceLocalPath;              /* homeDirectory + sourceRelativeLocalPath */
  int32_t timestamp;                        /* recorded modification time of the local files */
  bool modelFlag;
  int32_t errorCode;
  const char* errorMessage;                 /* static: never free */
} AssetraModelC;

typedef struct AssetraErrorC {
  const char* domain;
  int32_t code;
  const char* localizedDescription;
} AssetraErrorC;

typedef struct AssetraAppInfoC {
  const char* appId;
  const char* appKey;
  const char* env;
  int32_t target; /* 1 "app", any other value "common" */
} AssetraAppInfoC;

/* A resource's configuration record. Of the embedded model only id,
 * version, size and md5 are filled; the rest of it is zero or NULL, its
 * errorMessage included. Texts are non-NULL except sub_files, which is
 * NULL when the record lists no sub-files. */
typedef struct AssetraConfigItemC {
  AssetraModelC model;
  const char* storageTag;
  const char* task_id;
  int32_t res_ver;
  const char* compOrigFileDownUrl;
  const char* compressSize;
  int32_t autoDownload;
  int32_t close;
  int32_t forbidMobileNetAutoDownload;
  const char* app_min_ver;
  const char* app_max_ver;
  int32_t isEncrypted;
  const char* secretKey;
  const char* secretMd5;
  const char** sub_files;
  int32_t subFilesCount;
  int32_t forceUpdate;
  bool allowAssetDowngrade;
  int32_t downloadOrder;
  const char* cdnId;
  const char* extraText;
  const char* timestamp;
  int32_t extraNumber;
} AssetraConfigItemC;

/* Lists that only the library hands out. */
typedef struct AssetraErrorPairC {
  const char* resId;
  AssetraErrorC* error; /* NULL for an empty error */
} AssetraErrorPairC;

typedef struct AssetraErrorMapC {
  AssetraErrorPairC* pairs;
  int32_t count;
} AssetraErrorMapC;

typedef struct AssetraModelPairC {
  const char* resId;
  AssetraModelC* model; /* never NULL: an empty model is a 90002 error record */
} AssetraModelPairC;

typedef struct AssetraModelDictC {
  AssetraModelPairC* pairs;
  int32_t count;
} AssetraModelDictC;

typedef struct AssetraConfigPairC {
  const char* resId;
  AssetraConfigItemC* item; /* NULL for an empty item */
} AssetraConfigPairC;

typedef struct AssetraConfigDictC {
  AssetraConfigPairC* pairs;
  int32_t count;
} AssetraConfigDictC;

/* A list of resource ids: the length first, then the texts. From the host,
 * a NULL list, a NULL items or a count below 1 is empty, and a NULL entry
 * is skipped. */
typedef struct AssetraStringArrayC {
  int32_t count;
  const char** items;
} AssetraStringArrayC;

/* ---- Initialisation, handles and global callbacks ---- */

/* Read by initAssetraNative. */
typedef struct AssetraInitConfigC {
  const char* appVersion;
  const char* lumid;            /* device identifier */
  const char* deviceType;
  const char* systemVersion;
  bool isDebugPackage;          /* the configuration client's debug-package flag */
  const char* resourceRootPath; /* root of downloaded and installed resources */
  const char* kvRootPath;       /* root of the key-value stores */
  const char* reservedText;     /* kept in the parameters; nothing reads it */
  bool isMultiProcess;          /* cross-process file locks and stores */
  bool isMainProcess;           /* with isMultiProcess: this process cleans stale files */
  int32_t hostEnvironment;      /* 0 production, 1 test, 2 pre-release; others 0 */
  int32_t platform;             /* -1 to 13; others -1 */
  int32_t startFlags;           /* the configuration client's start flags, as given */
  int32_t updateInterval;       /* the configuration client's pull interval, seconds */
} AssetraInitConfigC;

/* Read by getAssetraNative. env: "online" or "test". */
typedef struct AssetraAppIdentityC {
  const char* appId;
  const char* appKey;
  const char* env;
} AssetraAppIdentityC;

/* Process-wide callbacks, one slot each; setting one replaces the last,
 * NULL empties the slot. Records passed are the library's (see Ownership). */
typedef void (*AssetraResFirstLoadedCallback)(const char* resId, const AssetraModelC* model);
typedef void (*AssetraResRefreshedCallback)(const char* resId, const AssetraModelC* model);
typedef void (*AssetraResConfigInfoPullTypeAllFinishedCallback)(const AssetraModelDictC* models);
typedef void (*AssetraConfigDeletedCallback)(const AssetraStringArrayC* resIds);
/* The lowest resource version the application accepts for the resource,
 * -1 for no limit. Called where a configuration is validated. */
typedef int32_t (*AssetraGetMinVersionDelegate)(const AssetraAppInfoC* appInfo,
                                                const char* resId);
/* Levels 1 debug, 2 info, 3 warn, 4 error. Lines before the first
 * setAssetraLogImpl are lost; it may come before or after init. */
typedef void (*AssetraLogCallback)(int32_t level, const char* text);

/* Initialises the resource client with the library's default logger,
 * key-value store, downloader and unzipper. Run it once before other
 * threads use the interface: two at a time are not allowed. A later call
 * initialises again with the new record. NULL does nothing. */
ASSETRA_C_EXPORT void initAssetraNative(const AssetraInitConfigC* config);
/* A new handle for the one instance of that identity (made on first use
 * and kept by the library). NULL before initAssetraNative, for a NULL
 * identity, and when the instance cannot be made. A handle whose identity
 * gives no instance (an empty appId or env) is returned all the same, and
 * every operation on it answers as for an unresolved handle. Any number of
 * handles may stand for one instance; each refresh event reaches the
 * callbacks once per instance. */
ASSETRA_C_EXPORT void* getAssetraNative(const AssetraAppIdentityC* identity);
/* Frees the handle; its instance stays. Do not use the handle afterwards.
 * NULL is ignored. */
ASSETRA_C_EXPORT void releaseAssetraNative(void* handle);

ASSETRA_C_EXPORT void setOnResFirstLoaded(AssetraResFirstLoadedCallback callback);
ASSETRA_C_EXPORT void setOnResRefreshed(AssetraResRefreshedCallback callback);
ASSETRA_C_EXPORT void setOnResConfigInfoPullTypeAllFinished(
    AssetraResConfigInfoPullTypeAllFinishedCallback callback);
ASSETRA_C_EXPORT void setOnConfigDeleted(AssetraConfigDeletedCallback callback);
ASSETRA_C_EXPORT void setGetMinVersionDelegate(AssetraGetMinVersionDelegate delegate);
ASSETRA_C_EXPORT void setAssetraLogImpl(AssetraLogCallback callback);

/* ---- Resource operations and callback blocks ---- */

/* A block is copied at the call; a NULL block or callback is never called
 * and the operation runs all the same. The records passed are the
 * library's. A model record passed to a completion is never NULL: an
 * empty model is the 90002 error record. */
typedef struct LoadProgressBlock {
  void* context;
  void (*callback)(void* context, float progress); /* 0 to 1 */
} LoadProgressBlock;

typedef struct LoadCompleteBlock {
  void* context;
  /* error: NULL when there is none. */
  void (*callback)(void* context, bool result, const AssetraErrorC* error,
                   const AssetraModelC* model);
} LoadCompleteBlock;

typedef struct BatchLoadProgressBlock {
  void* context;
  /* progress: the batch's share done, floored to hundredths. */
  void (*callback)(void* context, unsigned int completed, unsigned int total, float progress);
} BatchLoadProgressBlock;

typedef struct BatchLoadCompleteBlock {
  void* context;
  void (*callback)(void* context, bool result, const AssetraErrorMapC* errors,
                   const AssetraModelDictC* models);
} BatchLoadCompleteBlock;

typedef struct UpdateConfigsCompletionBlock {
  void* context;
  /* error: NULL when there is none. */
  void (*callback)(void* context, const AssetraModelDictC* models, const AssetraErrorC* error);
} UpdateConfigsCompletionBlock;

typedef struct AllConfigsCompletionBlock {
  void* context;
  void (*callback)(void* context, const AssetraModelDictC* models);
} AllConfigsCompletionBlock;

/* Every operation takes a handle from getAssetraNative first. A handle
 * that does not resolve calls no block and gives the result noted: the
 * int results of loads and deletes are always 0 and say nothing of the
 * outcome, which reaches the blocks. Single-load blocks run on library
 * threads, except the answer to an empty id, which comes before the call
 * returns. Batch loads by id return after their completion, called on the
 * caller's thread; scene loads complete where the configuration client
 * reports the scene. */
ASSETRA_C_EXPORT int32_t loadWithIdNative(void* handle, const char* resId,
                                          const LoadProgressBlock* progress,
                                          const LoadCompleteBlock* complete);
ASSETRA_C_EXPORT int32_t loadLatestWithIdNative(void* handle, const char* resId,
                                                const LoadProgressBlock* progress,
                                                const LoadCompleteBlock* complete);
ASSETRA_C_EXPORT int32_t loadRealtimeLatestWithIdNative(void* handle, const char* resId,
                                                        const LoadProgressBlock* progress,
                                                        const LoadCompleteBlock* complete);
ASSETRA_C_EXPORT int32_t preloadLatestWithIdNative(void* handle, const char* resId,
                                                   const LoadProgressBlock* progress,
                                                   const LoadCompleteBlock* complete);
ASSETRA_C_EXPORT int32_t fetchResConfigWithIdNative(void* handle, const char* resId,
                                                    const LoadCompleteBlock* complete);
ASSETRA_C_EXPORT int32_t batchLoadWithIdsNative(void* handle, const AssetraStringArrayC* resIds,
                                                const BatchLoadProgressBlock* progress,
                                                const BatchLoadCompleteBlock* complete);
ASSETRA_C_EXPORT int32_t batchLoadLatestWithIdsNative(void* handle,
                                                      const AssetraStringArrayC* resIds,
                                                      const BatchLoadProgressBlock* progress,
                                                      const BatchLoadCompleteBlock* complete);
ASSETRA_C_EXPORT int32_t batchLoadWithSceneIdNative(void* handle, const char* sceneId,
                                                    const BatchLoadProgressBlock* progress,
                                                    const BatchLoadCompleteBlock* complete);
ASSETRA_C_EXPORT int32_t batchLoadLatestWithSceneIdNative(void* handle, const char* sceneId,
                                                          const BatchLoadProgressBlock* progress,
                                                          const BatchLoadCompleteBlock* complete);

/* The usable local copy, the host's to free; 90001 "Res not exist" when
 * there is none, the handle's 90000 record when it does not resolve. */
ASSETRA_C_EXPORT AssetraModelC* resWithIdNative(void* handle, const char* resId,
                                                bool needValidate);
ASSETRA_C_EXPORT AssetraModelC* latestResWithIdNative(void* handle, const char* resId,
                                                      bool needValidate);
/* The configuration already fetched for the id, as a model; NULL when
 * there is none or the handle does not resolve. */
ASSETRA_C_EXPORT AssetraModelC* fetchedResConfigWithIdNative(void* handle, const char* resId);
/* Every record the instance's configuration client holds; NULL when the
 * handle does not resolve. */
ASSETRA_C_EXPORT AssetraConfigDictC* allAssetraConfigDictNative(void* handle);
/* 0 latest available, 1 remote only, 2 outdated, 3 configuration refused,
 * 4 files invalid, 5 none, 6 local available, 7 not ready (also for a
 * handle that does not resolve). */
ASSETRA_C_EXPORT int32_t getStatusNative(void* handle, const char* resId);
/* Checks the files the model describes (homeDirectory, relativeLocalPath,
 * timestamp, md5, innerMd5; no other field is read). False for NULL. */
ASSETRA_C_EXPORT bool isResFileValidNative(void* handle, const AssetraModelC* model);
ASSETRA_C_EXPORT bool cancelDownloadWithIdNative(void* handle, const char* resId);
ASSETRA_C_EXPORT int32_t deleteResNative(void* handle, const char* resId);
ASSETRA_C_EXPORT int32_t deleteAllNative(void* handle);
/* A full pull of the instance's configuration client; the completion
 * gets every usable record then held. */
ASSETRA_C_EXPORT void updateAllConfigsWithCompletedNative(void* handle,
                                                          const AllConfigsCompletionBlock* complete);
ASSETRA_C_EXPORT void updateConfigWithKeysNative(void* handle, const AssetraStringArrayC* keys,
                                                 const UpdateConfigsCompletionBlock* complete);

#ifdef __cplusplus
}
#endif

#endif /* ASSETRA_NATIVE_ASSETRA_C_API_H_ */
