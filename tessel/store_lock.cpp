/*
 * Counts nested holds in holds_, so only the first lock and the last unlock reach the platform
 * lock.
 */
#include "tessel/store_lock.h"

#include "tessel/tessel_log.h"

namespace tessel {

bool StoreLock::lock() {
  if (holds_ > 0) {
    ++holds_;
    return true;
  }
  // The file is opened at the first lock; after a failure holds_ stays 0, and the next call tries
  // again.
  if ((!lock_.IsOpen() && !lock_.Open(path_, kBlockOffset)) || !lock_.Lock()) {
    const int error = platform::LastError();
    TesselError("fail to lock [%s]: %s (%d)", path_.c_str(), platform::ErrorText(error).c_str(),
                error);
    return false;
  }
  holds_ = 1;
  return true;
}

bool StoreLock::unlock() {
  // An unlock without a hold changes nothing and returns false.
  if (holds_ == 0) return false;
  if (--holds_ > 0) return true;
  if (lock_.Unlock()) return true;
  TesselError("fail to unlock [%s]: not held", path_.c_str());
  return false;
}

bool StoreLock::beginRead() {
  if (!lock_.IsOpen()) return false;
  lock_.BeginRead();
  return true;
}

void StoreLock::endRead() { lock_.EndRead(); }

void StoreLock::waitForReaders() {
  if (lock_.IsOpen()) lock_.WaitForReaders();
}

}  // namespace tessel
