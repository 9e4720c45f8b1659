#include "assetra/native/assetra_c_slots.h"

// Constant-initialised: set before any static constructor runs.
std::atomic<AssetraResFirstLoadedCallback> AssetraCSlots::resFirstLoaded{nullptr};
std::atomic<AssetraResRefreshedCallback> AssetraCSlots::resRefreshed{nullptr};
std::atomic<AssetraResConfigInfoPullTypeAllFinishedCallback> AssetraCSlots::pullTypeAllFinished{
    nullptr};
std::atomic<AssetraConfigDeletedCallback> AssetraCSlots::configDeleted{nullptr};
std::atomic<AssetraGetMinVersionDelegate> AssetraCSlots::minVersionDelegate{nullptr};
std::atomic<AssetraLogCallback> AssetraCSlots::log{nullptr};
