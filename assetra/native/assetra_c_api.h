/* The flat C interface of the resource client, for hosts that cannot use
 * the exported classes: C records for resources, errors, application
 * identities and lists. Compiles as C11 and as C++. Each record is laid out
 * by the platform's C rules for its fields in the order declared (64-bit
 * pointers, 32-bit int32_t, one-byte bool), so a host that declares the
 * same fields in the same order reads the same layout.
 *
 * Ownership:
 * - What the host passes in is read during the call and copied; the host
 *   keeps it and may release it as soon as the call returns.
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
 * counts as the empty text. A flag the library reads is taken as one byte,
 * non-zero true.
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

#ifdef __cplusplus
}
#endif

#endif /* ASSETRA_NATIVE_ASSETRA_C_API_H_ */
