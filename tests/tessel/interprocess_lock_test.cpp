#include "tessel/interprocess_lock.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file.h"
#include "platform/process_lock.h"
#include "tests/support/temp_dir.h"

namespace {

// Another seat of the same lock, as another process would take it: it
// shows whether the store lock is held right now.
class InterProcessLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::File file;
    ASSERT_TRUE(file.Open(path_));
    ASSERT_TRUE(file.Truncate(platform::PageSize()));
    ASSERT_TRUE(observer_.Open(path_, tessel::StoreLock::kBlockOffset));
  }
  bool OthersCan() {
    if (!observer_.Lock(false)) return false;
    observer_.Unlock();
    return true;
  }
  ka::testing::TempDir dir_;
  const std::string path_ = dir_.Join("meta.crc");
  platform::ProcessLock observer_;
};

TEST_F(InterProcessLockTest, DisabledInterProcessLockDoesNothing) {
  tessel::StoreLock storeLock(path_);
  tessel::InterProcessLock lock(&storeLock);
  EXPECT_TRUE(lock.lock());
  EXPECT_TRUE(OthersCan());
  lock.unlock();
  lock.setEnable(true);
  EXPECT_TRUE(lock.lock());
  EXPECT_FALSE(OthersCan());
  lock.unlock();
  EXPECT_TRUE(OthersCan());
}

TEST_F(InterProcessLockTest, ScopedProcessLockTellsWhetherItHolds) {
  tessel::StoreLock storeLock(path_);
  tessel::InterProcessLock lock(&storeLock);
  lock.setEnable(true);
  {
    tessel::ScopedProcessLock held(&lock);
    EXPECT_TRUE(held.locked());
    EXPECT_FALSE(OthersCan());
  }
  EXPECT_TRUE(OthersCan());
  // A lock whose file cannot be opened.
  tessel::StoreLock missingLock(dir_.Join("missing/meta.crc"));
  tessel::InterProcessLock missing(&missingLock);
  missing.setEnable(true);
  tessel::ScopedProcessLock later(&missing, false);
  EXPECT_FALSE(later.locked());
  // A lock call that fails is not a hold: nothing is released later.
  EXPECT_FALSE(later.lock());
  EXPECT_FALSE(later.locked());
  EXPECT_FALSE(missingLock.held());
}

}  // namespace
