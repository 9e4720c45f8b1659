// Keeps processes that share a resource directory from working on the
// same resource file at once: an exclusive lock on the lock file beside
// the guarded path (path + ".lock"), created 0600 when missing and never
// deleted. Best effort: lockFileOperate tries without blocking, a few
// times a second apart, and on failure the caller goes on without the
// lock (it is only logged). With the multi-process switch off, or an
// empty path, nothing happens at all.
//
// The lock belongs to the object's own open lock file, so two objects in
// one process exclude each other, and a killed holder releases it. One
// object per use; its lock and unlock are serialised by its own mutex
// (held through the retries). Internal to the library.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
class File;
}

class MultiProcessFileOperateSynchronizer {
 public:
  static constexpr int kLockAttempts = 20;
  static constexpr std::chrono::milliseconds kLockInterval{1000};

  MultiProcessFileOperateSynchronizer(std::string label, std::string path, bool enabled);
  // Unlocks.
  ~MultiProcessFileOperateSynchronizer();
  MultiProcessFileOperateSynchronizer(const MultiProcessFileOperateSynchronizer&) = delete;
  MultiProcessFileOperateSynchronizer& operator=(const MultiProcessFileOperateSynchronizer&) =
      delete;

  // Takes the lock, or gives up after the attempts; never throws.
  void lockFileOperate();
  // One attempt without waiting: true when the lock is held afterwards
  // (already held included); false when another holder has it, the lock
  // file cannot be opened or was replaced meanwhile, or the switch is
  // off. Never throws.
  bool tryLockFileOperate();
  // Releases a held lock and closes the lock file; otherwise nothing.
  void unlockFileOperate();

  bool isLocked() const { return locked_.load(); }
  std::string lockFilePath() const;

 private:
  // The opened lock file, or empty (logged) when it cannot be opened.
  std::unique_ptr<platform::File> getLockFileHandle();
  enum class Attempt { kHeld, kBusy, kReplaced };
  // One non-blocking lock of the open lock file; keeps it when held.
  // REQUIRES: operateMutex_ held.
  Attempt attemptLock(std::unique_ptr<platform::File>& file);

  const std::string label_;
  const std::string path_;
  const bool enabled_;
  std::mutex operateMutex_;
  std::unique_ptr<platform::File> lockFile_;  // set while the lock is held
  std::atomic<bool> locked_{false};
};

namespace multi_process_lock_internal {

// Test hook (not exported): shortens the attempts and their interval for
// every later lockFileOperate; the defaults are 20 and 1000 ms.
void setRetryForTesting(int attempts, std::chrono::milliseconds interval);
void resetRetryForTesting();

}  // namespace multi_process_lock_internal
