/*
 * Guards a path across processes with an exclusive byte lock on a separate lock file beside it.
 * lockFileOperate retries for a limited time and tryLockFileOperate tries once; both open the file
 * with getLockFileHandle and take the lock through attemptLock. On success the open handle moves
 * into lockFile_, and unlockFileOperate or the destructor gives it up. operateMutex_ orders these
 * operations within one object. Exceptions are caught and logged, so a caller sees a failure as a
 * lock that is not held.
 */
#include "assetra/core/util/assetra_multi_process_file_operate_synchronizer.h"

#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/assetra_log.h"
#include "platform/byte_lock.h"
#include "platform/file.h"

namespace {

// Shared by every synchronizer in the process and atomic, since the test hooks may change them
// while other threads are locking.
std::atomic<int> retryAttempts{MultiProcessFileOperateSynchronizer::kLockAttempts};
std::atomic<int64_t> retryIntervalMs{MultiProcessFileOperateSynchronizer::kLockInterval.count()};

constexpr char kGetHandle[] = "MultiProcessFileOperateSynchronizer::getLockFileHandle";
constexpr char kLock[] = "MultiProcessFileOperateSynchronizer::lockFileOperate";
constexpr char kTryLock[] = "MultiProcessFileOperateSynchronizer::tryLockFileOperate";
constexpr char kUnlock[] = "MultiProcessFileOperateSynchronizer::unlockFileOperate";

// The whole file, however long it gets.
constexpr uint64_t kWholeFileOffset = 0;
constexpr uint64_t kWholeFileLength = 0;

}  // namespace

namespace multi_process_lock_internal {

// The two values are stored one after the other, so a lock call starting in between can see the
// new count with the old interval.
void setRetryForTesting(int attempts, std::chrono::milliseconds interval) {
  retryAttempts.store(attempts);
  retryIntervalMs.store(interval.count());
}

void resetRetryForTesting() {
  setRetryForTesting(MultiProcessFileOperateSynchronizer::kLockAttempts,
                     MultiProcessFileOperateSynchronizer::kLockInterval);
}

}  // namespace multi_process_lock_internal

// Without a path there is nothing to guard, and a lock file named ".lock"
// would land in the working directory.
MultiProcessFileOperateSynchronizer::MultiProcessFileOperateSynchronizer(std::string label,
                                                                         std::string path,
                                                                         bool enabled)
    : label_(std::move(label)), path_(std::move(path)), enabled_(enabled && !path_.empty()) {}

// Lets a scope release the lock by ending; after an explicit unlock this call finds no handle and
// does nothing.
MultiProcessFileOperateSynchronizer::~MultiProcessFileOperateSynchronizer() {
  unlockFileOperate();
}

// Derived from the path alone, so every process that guards the same path string meets at the same
// lock file.
std::string MultiProcessFileOperateSynchronizer::lockFilePath() const {
  return path_ + assetra_constants::kLockSuffix;
}

std::unique_ptr<platform::File> MultiProcessFileOperateSynchronizer::getLockFileHandle() {
  try {
    const std::string lockPath = lockFilePath();
    ASSETRA_LOG(2, kGetHandle,
                "MultiProcFileOptLock getLockChannel: " + label_ + ", lockFilePath = " + lockPath);
    auto file = std::make_unique<platform::File>();
    if (!file->Open(platform::utf8ToWidePath(lockPath))) {
      // Caught just below, so a failed open takes the same logged route to nullptr as any other
      // exception.
      throw std::runtime_error("Failed to open lock file");
    }
    return file;
  } catch (const std::exception& e) {
    ASSETRA_LOG(4, kGetHandle,
                "MultiProcFileOptLock Get LockFile Channel Exception: " + label_ + " : " + e.what());
  } catch (...) {
    ASSETRA_LOG(4, kGetHandle, "Unknown exception occurred");
  }
  return nullptr;
}

// Returns nothing, whether the lock was taken, the file could not be opened or the attempts ran
// out. The caller's work goes on in each case.
void MultiProcessFileOperateSynchronizer::lockFileOperate() {
  if (!enabled_) return;
  try {
    std::lock_guard<std::mutex> guard(operateMutex_);
    std::unique_ptr<platform::File> file = getLockFileHandle();
    if (!file) {
      ASSETRA_LOG(4, kLock,
                  "MultiProcFileOptLock Lock File : " + label_ + ", return for null channel");
      return;
    }
    // Read once, so a change of the settings does not affect a wait in progress.
    const int attempts = retryAttempts.load();
    const std::chrono::milliseconds interval(retryIntervalMs.load());
    int count = 0;
    // Each round costs one attempt, which keeps the loop finite even if the lock file is replaced
    // again and again. With 3 attempts and a 10 ms interval, a lock that stays busy is tried three
    // times, with a sleep after each try, and given up after about 30 ms. A replaced file is
    // reopened and tried again without a sleep.
    while (count < attempts) {
      const Attempt attempt = attemptLock(file);
      if (attempt == Attempt::kHeld) return;
      if (attempt == Attempt::kReplaced) {
        // The lock must be on the file that stands at the path now.
        file = getLockFileHandle();
        if (!file) {
          ASSETRA_LOG(4, kLock,
                      "MultiProcFileOptLock Lock File : " + label_ + ", return for null channel");
          return;
        }
        ++count;
        continue;
      }
      std::this_thread::sleep_for(interval);
      ++count;
    }
    ASSETRA_LOG(2, kLock,
                "MultiProcFileOptLock Lock File : " + label_ +
                    ", break for timeout sleepCount = " + std::to_string(count));
  } catch (const std::exception& e) {
    ASSETRA_LOG(4, kLock,
                "MultiProcFileOptLock Lock File Fail : " + label_ + " Exception: " + e.what());
  } catch (...) {
    ASSETRA_LOG(4, kLock, "Unknown exception occurred");
  }
}

// False when disabled, unlike a lock already held by this object, which gives true without opening
// a second handle. A busy and a replaced lock file both give false, with no retry.
bool MultiProcessFileOperateSynchronizer::tryLockFileOperate() {
  if (!enabled_) return false;
  try {
    std::lock_guard<std::mutex> guard(operateMutex_);
    if (lockFile_) return true;
    std::unique_ptr<platform::File> file = getLockFileHandle();
    return file && attemptLock(file) == Attempt::kHeld;
  } catch (const std::exception& e) {
    ASSETRA_LOG(4, kTryLock,
                "MultiProcFileOptLock Try Lock File Fail : " + label_ + " Exception: " + e.what());
  } catch (...) {
    ASSETRA_LOG(4, kTryLock, "Unknown exception occurred");
  }
  return false;
}

// Takes over the handle only for kHeld. For the other results it stays with the caller, so a busy
// round can try again on the same open file.
MultiProcessFileOperateSynchronizer::Attempt MultiProcessFileOperateSynchronizer::attemptLock(
    std::unique_ptr<platform::File>& file) {
  // Any result but kLocked counts as busy. The identity check follows the lock because a check
  // made before it could be outdated by the time the lock is granted: one process could then hold
  // the old file while another locks the new one at the same path.
  if (platform::LockBytes(*file, platform::ByteLockKind::kExclusive, false, kWholeFileOffset,
                          kWholeFileLength) != platform::ByteLockResult::kLocked) {
    return Attempt::kBusy;
  }
  // A lock file replaced (or removed) since it was opened guards nothing.
  if (!file->IsSameFile(platform::utf8ToWidePath(lockFilePath()))) return Attempt::kReplaced;
  lockFile_ = std::move(file);
  locked_.store(true);
  ASSETRA_LOG(2, kLock, "MultiProcFileOptLock Lock File Success ===== " + label_);
  return Attempt::kHeld;
}

// May be called repeatedly: without a handle it returns at once.
void MultiProcessFileOperateSynchronizer::unlockFileOperate() {
  if (!enabled_) return;
  try {
    std::lock_guard<std::mutex> guard(operateMutex_);
    if (!lockFile_) return;
    // A failed unlock or close is logged but does not stop the release. The handle is dropped and
    // locked_ cleared either way, so the object can lock again. The lock file stays on disk.
    if (!platform::UnlockBytes(*lockFile_, kWholeFileOffset, kWholeFileLength)) {
      ASSETRA_LOG(4, kUnlock,
                  "MultiProcFileOptLock Unlock File failed for " + label_ +
                      " with error: " + std::to_string(platform::LastError()));
    }
    if (!lockFile_->Close()) {
      ASSETRA_LOG(4, kUnlock,
                  "MultiProcFileOptLock Close Handle failed for " + label_ +
                      " with error: " + std::to_string(platform::LastError()));
    }
    lockFile_.reset();
    locked_.store(false);
    ASSETRA_LOG(4, kUnlock, "MultiProcFileOptLock Unlock File : " + label_);
  } catch (const std::exception& e) {
    ASSETRA_LOG(4, kUnlock,
                "MultiProcFileOptLock Unlock File " + label_ + " Exception: " + e.what());
  } catch (...) {
    ASSETRA_LOG(4, kUnlock, "Unknown exception occurred");
  }
}
