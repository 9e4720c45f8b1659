#include "platform/byte_lock.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/support/child_process.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using ka::testing::ChildProcess;
using platform::ByteLockKind;
using platform::ByteLockResult;

// A lock holder in another process over the same byte range.
class Holder {
 public:
  Holder(const std::string& path, uint64_t offset, uint64_t length)
      : child_({ka::testing::HelperPath("byte_lock_holder"), path, std::to_string(offset),
                std::to_string(length)}) {
    EXPECT_TRUE(child_.WaitForLine("ready"));
  }
  std::string Do(const std::string& command) { return child_.Ask(command); }
  ChildProcess& child() { return child_; }

 private:
  ChildProcess child_;
};

class ByteLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(file_.Open(path_)); }
  ka::testing::TempDir dir_;
  std::string path_ = dir_.Join("lock");
  platform::File file_;
};

TEST_F(ByteLockTest, OtherProcessSharedAndExclusiveHolds) {
  struct Case {
    const char* child_kind;
    ByteLockKind mine;
    ByteLockResult expected;
  };
  const Case cases[] = {
      {"S", ByteLockKind::kShared, ByteLockResult::kLocked},
      {"S", ByteLockKind::kExclusive, ByteLockResult::kWouldBlock},
      {"X", ByteLockKind::kShared, ByteLockResult::kWouldBlock},
      {"X", ByteLockKind::kExclusive, ByteLockResult::kWouldBlock},
  };
  Holder holder(path_, 0, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.child_kind) + " held elsewhere");
    ASSERT_EQ(holder.Do(std::string("lock ") + c.child_kind), "locked");
    EXPECT_EQ(platform::LockBytes(file_, c.mine, false, 0, 1), c.expected);
    ASSERT_TRUE(platform::UnlockBytes(file_, 0, 1));
    ASSERT_EQ(holder.Do("unlock"), "unlocked");
    // Released: both kinds are free again.
    EXPECT_EQ(platform::LockBytes(file_, ByteLockKind::kExclusive, false, 0, 1),
              ByteLockResult::kLocked);
    ASSERT_TRUE(platform::UnlockBytes(file_, 0, 1));
  }
}

TEST_F(ByteLockTest, RangesOutsideTheHeldOneAreFree) {
  Holder holder(path_, 0, 1);
  ASSERT_EQ(holder.Do("lock X"), "locked");
  EXPECT_EQ(platform::LockBytes(file_, ByteLockKind::kExclusive, false, 1, 1),
            ByteLockResult::kLocked);
  // The whole-file form (length 0) overlaps byte 0.
  EXPECT_EQ(platform::LockBytes(file_, ByteLockKind::kShared, false, 0, 0),
            ByteLockResult::kWouldBlock);
}

TEST_F(ByteLockTest, KilledHolderReleases) {
  Holder holder(path_, 0, 0);
  ASSERT_EQ(holder.Do("lock X"), "locked");
  EXPECT_EQ(platform::LockBytes(file_, ByteLockKind::kShared, false, 0, 0),
            ByteLockResult::kWouldBlock);
  holder.child().Kill(SIGKILL);
  EXPECT_EQ(holder.child().Wait(), 128 + SIGKILL);
  EXPECT_EQ(platform::LockBytes(file_, ByteLockKind::kExclusive, false, 0, 0),
            ByteLockResult::kLocked);
}

TEST_F(ByteLockTest, TwoFilesInOneProcessExcludeEachOther) {
  platform::File other;
  ASSERT_TRUE(other.Open(path_));
  platform::ByteRangeLock mine(file_, 0, 0);
  platform::ByteRangeLock theirs(other, 0, 0);
  ASSERT_EQ(mine.TryLock(ByteLockKind::kExclusive), ByteLockResult::kLocked);
  EXPECT_EQ(theirs.TryLock(ByteLockKind::kShared), ByteLockResult::kWouldBlock);
  mine.Unlock();
  EXPECT_EQ(theirs.TryLock(ByteLockKind::kShared), ByteLockResult::kLocked);
  EXPECT_EQ(mine.TryLock(ByteLockKind::kShared), ByteLockResult::kLocked);
  EXPECT_EQ(mine.Upgrade(false), ByteLockResult::kWouldBlock);
  // A failed upgrade keeps the shared hold.
  EXPECT_TRUE(mine.held());
  EXPECT_EQ(mine.kind(), ByteLockKind::kShared);
  EXPECT_EQ(platform::LockBytes(other, ByteLockKind::kExclusive, false, 0, 0),
            ByteLockResult::kWouldBlock);
}

TEST_F(ByteLockTest, DowngradeKeepsTheLockAndUpgradeTakesItBack) {
  Holder holder(path_, 0, 1);
  platform::ByteRangeLock lock(file_, 0, 1);
  ASSERT_EQ(lock.Lock(ByteLockKind::kExclusive, true), ByteLockResult::kLocked);
  EXPECT_EQ(holder.Do("try S"), "busy");
  ASSERT_TRUE(lock.Downgrade());
  EXPECT_EQ(holder.Do("try X"), "busy");  // still held, now shared
  EXPECT_EQ(holder.Do("try S"), "locked");
  EXPECT_EQ(holder.Do("unlock"), "unlocked");
  EXPECT_EQ(lock.Upgrade(true), ByteLockResult::kLocked);
  EXPECT_EQ(holder.Do("try S"), "busy");
  lock.Unlock();
  EXPECT_EQ(holder.Do("try X"), "locked");
}

TEST_F(ByteLockTest, DestructorReleases) {
  Holder holder(path_, 0, 0);
  {
    platform::ByteRangeLock lock(file_, 0, 0);
    ASSERT_EQ(lock.Lock(ByteLockKind::kExclusive, true), ByteLockResult::kLocked);
    EXPECT_EQ(holder.Do("try S"), "busy");
  }
  EXPECT_EQ(holder.Do("try X"), "locked");
}

}  // namespace
