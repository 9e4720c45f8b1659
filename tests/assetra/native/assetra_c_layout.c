/* The layout of the resource client's C records as a C compiler sees it:
 * natural alignment with 64-bit pointers, 32-bit integers and one-byte
 * flags. Prints each mismatch and exits 1 when there is one. */
#include "assetra/native/assetra_c_api.h"
#include "tests/support/c_layout_check.h"

#define PAIR_LIST(list, entry, first, second) \
  AT(entry, first, 0), AT(entry, second, 8), SIZE(entry, 16), \
  AT(list, pairs, 0), AT(list, count, 8), SIZE(list, 16)

#define BLOCK(block) AT(block, context, 0), AT(block, callback, 8), SIZE(block, 16)

int main(void) {
  const CLayoutCheck checks[] = {
      AT(AssetraModelC, id, 0),
      AT(AssetraModelC, version, 8),
      AT(AssetraModelC, size, 12),
      AT(AssetraModelC, md5, 16),
      AT(AssetraModelC, innerMd5, 24),
      AT(AssetraModelC, downloadUrl, 32),
      AT(AssetraModelC, fileExtra, 40),
      AT(AssetraModelC, noNeedUnZip, 48),
      AT(AssetraModelC, localPath, 56),
      AT(AssetraModelC, homeDirectory, 64),
      AT(AssetraModelC, sourceRelativeLocalPath, 72),
      AT(AssetraModelC, relativeLocalPath, 80),
      AT(AssetraModelC, sourceLocalPath, 88),
      AT(AssetraModelC, timestamp, 96),
      AT(AssetraModelC, modelFlag, 100),
      AT(AssetraModelC, errorCode, 104),
      AT(AssetraModelC, errorMessage, 112),
      SIZE(AssetraModelC, 120),

      AT(AssetraErrorC, domain, 0),
      AT(AssetraErrorC, code, 8),
      AT(AssetraErrorC, localizedDescription, 16),
      SIZE(AssetraErrorC, 24),

      AT(AssetraAppInfoC, appId, 0),
      AT(AssetraAppInfoC, appKey, 8),
      AT(AssetraAppInfoC, env, 16),
      AT(AssetraAppInfoC, target, 24),
      SIZE(AssetraAppInfoC, 32),

      AT(AssetraConfigItemC, model, 0),
      AT(AssetraConfigItemC, storageTag, 120),
      AT(AssetraConfigItemC, task_id, 128),
      AT(AssetraConfigItemC, res_ver, 136),
      AT(AssetraConfigItemC, compOrigFileDownUrl, 144),
      AT(AssetraConfigItemC, compressSize, 152),
      AT(AssetraConfigItemC, autoDownload, 160),
      AT(AssetraConfigItemC, close, 164),
      AT(AssetraConfigItemC, forbidMobileNetAutoDownload, 168),
      AT(AssetraConfigItemC, app_min_ver, 176),
      AT(AssetraConfigItemC, app_max_ver, 184),
      AT(AssetraConfigItemC, isEncrypted, 192),
      AT(AssetraConfigItemC, secretKey, 200),
      AT(AssetraConfigItemC, secretMd5, 208),
      AT(AssetraConfigItemC, sub_files, 216),
      AT(AssetraConfigItemC, subFilesCount, 224),
      AT(AssetraConfigItemC, forceUpdate, 228),
      AT(AssetraConfigItemC, allowAssetDowngrade, 232),
      AT(AssetraConfigItemC, downloadOrder, 236),
      AT(AssetraConfigItemC, cdnId, 240),
      AT(AssetraConfigItemC, extraText, 248),
      AT(AssetraConfigItemC, timestamp, 256),
      AT(AssetraConfigItemC, extraNumber, 264),
      SIZE(AssetraConfigItemC, 272),

      PAIR_LIST(AssetraStringPairArrayC, AssetraStringPairC, key, value),
      PAIR_LIST(AssetraErrorMapC, AssetraErrorPairC, resId, error),
      PAIR_LIST(AssetraModelDictC, AssetraModelPairC, resId, model),
      PAIR_LIST(AssetraConfigDictC, AssetraConfigPairC, resId, item),

      AT(AssetraStringArrayC, count, 0),
      AT(AssetraStringArrayC, items, 8),
      SIZE(AssetraStringArrayC, 16),

      AT(AssetraInitConfigC, appVersion, 0),
      AT(AssetraInitConfigC, lumid, 8),
      AT(AssetraInitConfigC, deviceType, 16),
      AT(AssetraInitConfigC, systemVersion, 24),
      AT(AssetraInitConfigC, isDebugPackage, 32),
      AT(AssetraInitConfigC, resourceRootPath, 40),
      AT(AssetraInitConfigC, kvRootPath, 48),
      AT(AssetraInitConfigC, reservedText, 56),
      AT(AssetraInitConfigC, isMultiProcess, 64),
      AT(AssetraInitConfigC, isMainProcess, 65),
      AT(AssetraInitConfigC, hostEnvironment, 68),
      AT(AssetraInitConfigC, platform, 72),
      AT(AssetraInitConfigC, startFlags, 76),
      AT(AssetraInitConfigC, updateInterval, 80),
      SIZE(AssetraInitConfigC, 88),

      AT(AssetraAppIdentityC, appId, 0),
      AT(AssetraAppIdentityC, appKey, 8),
      AT(AssetraAppIdentityC, env, 16),
      SIZE(AssetraAppIdentityC, 24),

      BLOCK(LoadProgressBlock),
      BLOCK(LoadCompleteBlock),
      BLOCK(BatchLoadProgressBlock),
      BLOCK(BatchLoadCompleteBlock),
      BLOCK(UpdateConfigsCompletionBlock),
      BLOCK(AllConfigsCompletionBlock),
  };
  return c_layout_report(checks, sizeof(checks) / sizeof(checks[0]));
}
