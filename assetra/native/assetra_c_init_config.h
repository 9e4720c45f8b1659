// Reading the host's AssetraInitConfigC into the resource client's
// parameter record, in the groups that initAssetraNative logs one by one,
// and the default dependencies it injects. NULL texts read as empty;
// flags are read as one byte each, non-zero true. Values are not
// validated beyond the two mappings below.
#pragma once

#include <cstdint>

#include "assetra/core/model/assetra_depend_protocol.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/native/assetra_c_api.h"

class AssetraCInitConfig {
 public:
  // appVersion, lumid, deviceType, systemVersion.
  static void copyAppInfo(const AssetraInitConfigC& config, AssetraParam& param);
  // isDebugPackage, resourceRootPath, kvRootPath, reservedText (into
  // extraRootPath).
  static void copyRequired(const AssetraInitConfigC& config, AssetraParam& param);
  // isMultiProcess, isMainProcess (into allowColdLaunchClean), the two
  // mapped values, updateInterval, startFlags.
  static void copyOptional(const AssetraInitConfigC& config, AssetraParam& param);
  // The library's default key-value factory, downloader, unzipper and
  // logger, and a new minimum-version bridge; the logger's lines go to the
  // host's log slot. The thread-pool, download-storage and auto-unzip
  // slots stay empty.
  static AssetraDependProtocol defaultDepends();

  // 0, 1 and 2 stay; anything else is 0 (production).
  static int32_t hostEnvironment(int32_t value);
  // -1 to 13 stay; anything else is -1.
  static int32_t platform(int32_t value);
  // The byte of a flag the host wrote, which need not be 0 or 1.
  static bool flag(const bool& field);
};
