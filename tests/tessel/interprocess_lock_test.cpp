#include "tessel/interprocess_lock.h"

#include <gtest/gtest.h>

#include "platform/byte_lock.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::ByteLockKind;
using platform::ByteLockResult;
using tessel::ExclusiveLockType;
using tessel::SharedLockType;

// Another open file of the same path, as another process would hold it:
// it shows what the lock object holds on the file right now.
class MetaFileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(file_.Open(dir_.Join("meta.crc")));
    ASSERT_TRUE(observer_.Open(dir_.Join("meta.crc")));
  }
  bool OthersCan(ByteLockKind kind) {
    const bool locked = platform::LockBytes(observer_, kind, false, 0, 1) == ByteLockResult::kLocked;
    if (locked) platform::UnlockBytes(observer_, 0, 1);
    return locked;
  }
  ka::testing::TempDir dir_;
  platform::File file_;
  platform::File observer_;
};

TEST_F(MetaFileLockTest, UpgradeAndReleaseKeepTheSharedHold) {
  tessel::MetaFileLock lock(&file_);
  ASSERT_TRUE(lock.lock(SharedLockType));
  EXPECT_TRUE(OthersCan(ByteLockKind::kShared));
  EXPECT_FALSE(OthersCan(ByteLockKind::kExclusive));
  ASSERT_TRUE(lock.lock(ExclusiveLockType));
  EXPECT_FALSE(OthersCan(ByteLockKind::kShared));
  ASSERT_TRUE(lock.unlock(ExclusiveLockType));
  EXPECT_TRUE(OthersCan(ByteLockKind::kShared));
  EXPECT_FALSE(OthersCan(ByteLockKind::kExclusive));
  ASSERT_TRUE(lock.unlock(SharedLockType));
  EXPECT_TRUE(OthersCan(ByteLockKind::kExclusive));
}

TEST_F(MetaFileLockTest, SharedInsideExclusiveTouchesNoFile) {
  tessel::MetaFileLock lock(&file_);
  ASSERT_TRUE(lock.lock(ExclusiveLockType));
  ASSERT_TRUE(lock.lock(SharedLockType));
  ASSERT_TRUE(lock.unlock(SharedLockType));
  EXPECT_FALSE(OthersCan(ByteLockKind::kShared));
  ASSERT_TRUE(lock.lock(ExclusiveLockType));  // nested
  ASSERT_TRUE(lock.unlock(ExclusiveLockType));
  EXPECT_FALSE(OthersCan(ByteLockKind::kShared));
  ASSERT_TRUE(lock.unlock(ExclusiveLockType));
  EXPECT_TRUE(OthersCan(ByteLockKind::kExclusive));
}

TEST_F(MetaFileLockTest, UnbalancedUnlockAndClosedFileFail) {
  tessel::MetaFileLock lock(&file_);
  EXPECT_FALSE(lock.unlock(SharedLockType));
  EXPECT_FALSE(lock.unlock(ExclusiveLockType));
  EXPECT_EQ(lock.sharedCount(), 0u);
  EXPECT_EQ(lock.exclusiveCount(), 0u);
  bool again = false;
  ASSERT_EQ(platform::LockBytes(observer_, ByteLockKind::kExclusive, false, 0, 1),
            ByteLockResult::kLocked);
  EXPECT_FALSE(lock.lock(SharedLockType, false, &again));
  EXPECT_TRUE(again);
  EXPECT_EQ(lock.sharedCount(), 0u);
  platform::UnlockBytes(observer_, 0, 1);
  file_.Close();
  EXPECT_FALSE(lock.lock(ExclusiveLockType));
}

TEST_F(MetaFileLockTest, FollowsTheReopenedDescriptor) {
  tessel::MetaFileLock lock(&file_);
  file_.Close();
  platform::File decoy;  // takes the old descriptor number
  ASSERT_TRUE(decoy.Open(dir_.Join("decoy")));
  ASSERT_TRUE(file_.Open(dir_.Join("meta.crc")));
  ASSERT_TRUE(lock.lock(ExclusiveLockType));
  EXPECT_FALSE(OthersCan(ByteLockKind::kShared));
  ASSERT_TRUE(lock.unlock(ExclusiveLockType));
}

TEST_F(MetaFileLockTest, DisabledInterProcessLockDoesNothing) {
  tessel::MetaFileLock fileLock(&file_);
  tessel::InterProcessLock exclusive(&fileLock, ExclusiveLockType);
  EXPECT_TRUE(exclusive.lock());
  EXPECT_TRUE(OthersCan(ByteLockKind::kExclusive));
  exclusive.unlock();
  exclusive.setEnable(true);
  EXPECT_TRUE(exclusive.lock());
  EXPECT_FALSE(OthersCan(ByteLockKind::kShared));
  exclusive.unlock();
  EXPECT_TRUE(OthersCan(ByteLockKind::kExclusive));
}

TEST_F(MetaFileLockTest, ScopedProcessLockTellsWhetherItHolds) {
  tessel::MetaFileLock fileLock(&file_);
  tessel::InterProcessLock shared(&fileLock, SharedLockType);
  shared.setEnable(true);
  {
    tessel::ScopedProcessLock held(&shared);
    EXPECT_TRUE(held.locked());
    EXPECT_FALSE(OthersCan(ByteLockKind::kExclusive));
  }
  EXPECT_TRUE(OthersCan(ByteLockKind::kExclusive));
  tessel::ScopedProcessLock later(&shared, false);
  EXPECT_FALSE(later.locked());
  file_.Close();
  // A lock call that fails is not a hold: nothing is released later.
  EXPECT_FALSE(later.lock());
  EXPECT_FALSE(later.locked());
  EXPECT_EQ(fileLock.sharedCount(), 0u);
}

}  // namespace
