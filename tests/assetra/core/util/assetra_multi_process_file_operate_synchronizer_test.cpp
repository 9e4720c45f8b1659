#include "assetra/core/util/assetra_multi_process_file_operate_synchronizer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "tests/support/assetra_capture_log.h"
#include "tests/support/lock_file_holder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/event_counter.h"

namespace {

namespace fs = std::filesystem;
namespace hook = multi_process_lock_internal;
using ka::testing::LockFileHolder;
using ka::testing::TempDir;

int openDescriptors() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// Whether this process has `path` open.
bool processHasOpen(const std::string& path) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (fs::read_symlink(entry.path(), ignored) == path) return true;
  }
  return false;
}

class MultiProcessLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = assetra::testing::InstallCaptureLog();
    hook::setRetryForTesting(3, std::chrono::milliseconds(10));
    guarded_ = dir_.Join("res_1.zip");
    lockPath_ = guarded_ + ".lock";
  }
  void TearDown() override { hook::resetRetryForTesting(); }

  std::shared_ptr<assetra::testing::AssetraCaptureLog> log_;
  TempDir dir_;
  std::string guarded_;
  std::string lockPath_;
};

TEST_F(MultiProcessLockTest, DoesNothingWhenSwitchedOff) {
  MultiProcessFileOperateSynchronizer lock("res", guarded_, false);
  lock.lockFileOperate();
  EXPECT_FALSE(lock.isLocked());
  lock.unlockFileOperate();
  EXPECT_FALSE(fs::exists(lockPath_));
  EXPECT_EQ(log_->Text(), "");
}

TEST_F(MultiProcessLockTest, AnEmptyPathIsNeverLocked) {
  MultiProcessFileOperateSynchronizer lock("res", "", true);
  lock.lockFileOperate();
  EXPECT_FALSE(lock.isLocked());
  EXPECT_FALSE(lock.tryLockFileOperate());
  lock.unlockFileOperate();
  EXPECT_FALSE(fs::exists(".lock")) << "nothing in the working directory";
  EXPECT_EQ(log_->Text(), "");
}

TEST_F(MultiProcessLockTest, LocksAPrivateLockFileBesideThePathAndKeepsIt) {
  {
    MultiProcessFileOperateSynchronizer lock("res", guarded_, true);
    lock.lockFileOperate();
    EXPECT_TRUE(lock.isLocked());
    ASSERT_TRUE(fs::exists(lockPath_));
    EXPECT_EQ(fs::file_size(lockPath_), 0u);
    struct stat st {};
    ASSERT_EQ(stat(lockPath_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(log_->Contains("MultiProcFileOptLock getLockChannel: res, lockFilePath = " +
                               lockPath_));
    EXPECT_TRUE(log_->Contains("MultiProcFileOptLock Lock File Success ===== res"));

    // Another process cannot lock any part of it, even far past its end.
    auto holder = std::make_unique<LockFileHolder>(lockPath_);
    EXPECT_EQ(holder->Ask("lock 0 1"), "busy");
    EXPECT_EQ(holder->Ask("lock 1000000 10"), "busy");

    lock.unlockFileOperate();
    EXPECT_FALSE(lock.isLocked());
    EXPECT_TRUE(log_->Contains("MultiProcFileOptLock Unlock File : res"));
    EXPECT_EQ(holder->Ask("lock"), "locked");
    EXPECT_EQ(holder->Ask("unlock"), "unlocked");

    log_->Clear();
    lock.unlockFileOperate();
    EXPECT_EQ(log_->Text(), "") << "a second unlock does nothing";
    lock.lockFileOperate();
    EXPECT_TRUE(lock.isLocked());
    // Destroyed while locked: the lock goes, the file stays.
  }
  EXPECT_TRUE(fs::exists(lockPath_));
  auto holder = std::make_unique<LockFileHolder>(lockPath_);
  EXPECT_EQ(holder->Ask("lock"), "locked");
}

TEST_F(MultiProcessLockTest, GivesUpAfterTheAttemptsWhileAnotherProcessHoldsIt) {
  auto holder = std::make_unique<LockFileHolder>(lockPath_);
  ASSERT_EQ(holder->Ask("lock"), "locked");
  const int descriptors = openDescriptors();
  MultiProcessFileOperateSynchronizer lock("res", guarded_, true);
  lock.lockFileOperate();
  EXPECT_FALSE(lock.isLocked());
  EXPECT_TRUE(log_->Contains("MultiProcFileOptLock Lock File : res, break for timeout sleepCount = 3"))
      << log_->Text();
  EXPECT_EQ(openDescriptors(), descriptors) << "the lock file was closed again";
  log_->Clear();
  lock.unlockFileOperate();
  EXPECT_EQ(log_->Text(), "") << "unlocking a lock never taken does nothing";
  EXPECT_EQ(holder->Ask("lock"), "locked") << "the holder's lock is untouched";

  // Released while the attempts go on: taken at the next one.
  hook::setRetryForTesting(1000, std::chrono::milliseconds(5));
  ka::testing::EventCounter done;
  std::thread waiter([&] {
    lock.lockFileOperate();
    done.Add();
  });
  EXPECT_EQ(holder->Ask("unlock"), "unlocked");
  ASSERT_TRUE(done.WaitFor(1));
  waiter.join();
  EXPECT_TRUE(lock.isLocked());
}

TEST_F(MultiProcessLockTest, TwoObjectsInOneProcessExcludeEachOther) {
  MultiProcessFileOperateSynchronizer first("first", guarded_, true);
  MultiProcessFileOperateSynchronizer second("second", guarded_, true);
  first.lockFileOperate();
  second.lockFileOperate();
  EXPECT_TRUE(first.isLocked());
  EXPECT_FALSE(second.isLocked());
  EXPECT_TRUE(log_->Contains("MultiProcFileOptLock Lock File : second, break for timeout"));
  // A locked object asked again keeps its lock.
  first.lockFileOperate();
  EXPECT_TRUE(first.isLocked());
  first.unlockFileOperate();
  second.lockFileOperate();
  EXPECT_TRUE(second.isLocked());
}

TEST_F(MultiProcessLockTest, TryLockMakesOneAttemptWithoutWaiting) {
  // A retrying attempt would sleep 20 s before it answered.
  hook::setRetryForTesting(2, std::chrono::seconds(20));
  auto holder = std::make_unique<LockFileHolder>(lockPath_);
  ASSERT_EQ(holder->Ask("lock"), "locked");
  MultiProcessFileOperateSynchronizer lock("res", guarded_, true);
  const int descriptors = openDescriptors();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(lock.tryLockFileOperate());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(lock.isLocked());
  EXPECT_EQ(openDescriptors(), descriptors) << "the lock file was closed again";
  EXPECT_FALSE(log_->Contains("break for timeout"));

  EXPECT_EQ(holder->Ask("unlock"), "unlocked");
  EXPECT_TRUE(lock.tryLockFileOperate());
  EXPECT_TRUE(lock.isLocked());
  EXPECT_TRUE(lock.tryLockFileOperate()) << "a held lock stays held";
  EXPECT_EQ(holder->Ask("lock"), "busy");
  lock.unlockFileOperate();
  EXPECT_EQ(holder->Ask("lock"), "locked");

  MultiProcessFileOperateSynchronizer off("res", dir_.Join("other.zip"), false);
  EXPECT_FALSE(off.tryLockFileOperate());
  EXPECT_FALSE(fs::exists(dir_.Join("other.zip.lock")));
  MultiProcessFileOperateSynchronizer missing("res", dir_.Join("missing/res_1.zip"), true);
  EXPECT_FALSE(missing.tryLockFileOperate());
}

TEST_F(MultiProcessLockTest, AKilledHolderReleasesTheLock) {
  auto holder = std::make_unique<LockFileHolder>(lockPath_);
  ASSERT_EQ(holder->Ask("lock"), "locked");
  holder->process().Kill(SIGKILL);
  EXPECT_EQ(holder->process().Wait(), 128 + SIGKILL);
  hook::setRetryForTesting(1, std::chrono::milliseconds(0));
  MultiProcessFileOperateSynchronizer lock("res", guarded_, true);
  lock.lockFileOperate();
  EXPECT_TRUE(lock.isLocked()) << "taken at the first attempt";
}

TEST_F(MultiProcessLockTest, LocksTheFileThatStandsAtThePathAfterAReplacement) {
  auto holder = std::make_unique<LockFileHolder>(lockPath_);
  ASSERT_EQ(holder->Ask("lock"), "locked");
  hook::setRetryForTesting(1000, std::chrono::milliseconds(5));
  MultiProcessFileOperateSynchronizer lock("res", guarded_, true);
  ka::testing::EventCounter done;
  std::thread waiter([&] {
    lock.lockFileOperate();
    done.Add();
  });
  // Once this process has the old file open, it is replaced and released.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!processHasOpen(lockPath_) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_TRUE(processHasOpen(lockPath_));
  EXPECT_EQ(holder->Ask("replace"), "replaced");
  EXPECT_EQ(holder->Ask("unlock"), "unlocked");
  ASSERT_TRUE(done.WaitFor(1));
  waiter.join();
  ASSERT_TRUE(lock.isLocked());
  // The lock is on the new file: another process cannot take it.
  auto other = std::make_unique<LockFileHolder>(lockPath_);
  EXPECT_EQ(other->Ask("lock"), "busy");
}

TEST_F(MultiProcessLockTest, AMissingFolderFailsAtOnce) {
  MultiProcessFileOperateSynchronizer lock("res", dir_.Join("missing/res_1.zip"), true);
  lock.lockFileOperate();
  EXPECT_FALSE(lock.isLocked());
  EXPECT_TRUE(log_->Contains(
      "MultiProcFileOptLock Get LockFile Channel Exception: res : Failed to open lock file"));
  EXPECT_TRUE(log_->Contains("MultiProcFileOptLock Lock File : res, return for null channel"));
  EXPECT_FALSE(log_->Contains("break for timeout")) << "no attempts were made";
}

}  // namespace
