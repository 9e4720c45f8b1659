#include "assetra/native/assetra_c_slots.h"

// Constant-initialised: set before any static constructor runs.
std::atomic<AssetraResFirstLoadedCallback> AssetraCSlots::resFirstLoaded{nullptr};
std::atomic<AssetraResRefreshedCallback> AssetraCSlots::resRefreshed{nullptr};
std::atomic<AssetraResConfigInfoPullTypeAllFinishedCallback> AssetraCSlots::pullTypeAllFinished{
    nullptr};
std::atomic<AssetraConfigDeletedCallback> AssetraCSlots::configDeleted{nullptr};
std::atomic<AssetraGetMinVersionDelegate> AssetraCSlots::minVersionDelegate{nullptr};
std::atomic<AssetraLogCallback> AssetraCSlots::log{nullptr};

extern "C" {

void setOnResFirstLoaded(AssetraResFirstLoadedCallback callback) {
  AssetraCSlots::resFirstLoaded.store(callback);
}

void setOnResRefreshed(AssetraResRefreshedCallback callback) {
  AssetraCSlots::resRefreshed.store(callback);
}

void setOnResConfigInfoPullTypeAllFinished(
    AssetraResConfigInfoPullTypeAllFinishedCallback callback) {
  AssetraCSlots::pullTypeAllFinished.store(callback);
}

void setOnConfigDeleted(AssetraConfigDeletedCallback callback) {
  AssetraCSlots::configDeleted.store(callback);
}

void setGetMinVersionDelegate(AssetraGetMinVersionDelegate delegate) {
  AssetraCSlots::minVersionDelegate.store(delegate);
}

void setAssetraLogImpl(AssetraLogCallback callback) { AssetraCSlots::log.store(callback); }

}  // extern "C"
