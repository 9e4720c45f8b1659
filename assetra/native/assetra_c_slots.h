// The process-wide callback slots of the flat C interface, which its six
// exported setters fill: one C function pointer each, empty (NULL) when
// the library is loaded. A setter may run while events fire on other
// threads: every slot is atomic, and each event reads its slot once, so
// it sees either the old or the new function.
#pragma once

#include <atomic>

#include "assetra/native/assetra_c_api.h"

struct AssetraCSlots {
  static std::atomic<AssetraResFirstLoadedCallback> resFirstLoaded;
  static std::atomic<AssetraResRefreshedCallback> resRefreshed;
  static std::atomic<AssetraResConfigInfoPullTypeAllFinishedCallback> pullTypeAllFinished;
  static std::atomic<AssetraConfigDeletedCallback> configDeleted;
  static std::atomic<AssetraGetMinVersionDelegate> minVersionDelegate;
  static std::atomic<AssetraLogCallback> log;
};
