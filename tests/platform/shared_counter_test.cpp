// The shared counter on real blocks under /dev/shm, each test with a name
// of its own: making and sizing blocks, refusing blocks others may use,
// the raise to 1, wrapping, and exact totals from threads and from child
// processes (fork+exec).
#include "platform/shared_counter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "tests/support/child_process.h"
#include "tests/support/process.h"
#include "tests/support/shared_counter_block.h"

namespace {

using ka::testing::SharedCounterBlock;
using platform::SharedCounter;

// The struct is zeroed first, so a failed stat gives the caller zeros along with the reported
// path. EXPECT is used because ASSERT cannot return from a function with a result.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(SharedCounterTest, OnlyTheCreatingSideMakesAPrivateBlock) {
  SharedCounterBlock block;
  SharedCounter writer;
  // With false, Open only finds an existing block, and a failed attempt must not leave one behind.
  EXPECT_FALSE(writer.Open(block.name(), false));
  EXPECT_EQ(platform::LastError(), ENOENT);
  EXPECT_FALSE(block.Exists());

  SharedCounter listener;
  ASSERT_TRUE(listener.Open(block.name(), true));
  ASSERT_TRUE(listener.Map());
  const struct stat st = StatOf(block.path());
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 4);
  EXPECT_EQ(listener.Load(), 0);
  EXPECT_EQ(listener.Increment(), 1);
  EXPECT_EQ(block.Read(), 1);  // little-endian word at offset 0

  // The same object that failed above is opened again, so a failed Open must leave it reusable.
  ASSERT_TRUE(writer.Open(block.name(), false));
  ASSERT_TRUE(writer.Map());
  // The result is 2 because the listener's increment is already in the shared word.
  EXPECT_EQ(writer.Increment(), 2);
  EXPECT_EQ(listener.Load(), 2);
}

// A block another process has just made is 0 bytes long until it sizes
// it; mapping it unsized would fault on first touch. Either side sizes it.
TEST(SharedCounterTest, EitherSideGrowsAShortBlockBeforeMapping) {
  // Covers both roles with an empty block and with one that holds only half of the 4-byte word.
  for (bool create : {true, false}) {
    for (off_t size : {0, 2}) {
      SCOPED_TRACE(std::string(create ? "listener" : "writer") + ", size " +
                   std::to_string(size));
      SharedCounterBlock block;
      block.Create(0600, size);
      SharedCounter counter;
      ASSERT_TRUE(counter.Open(block.name(), create));
      // Checked before Map, so it is Open that brings the block to its full size.
      EXPECT_EQ(StatOf(block.path()).st_size, 4);
      ASSERT_TRUE(counter.Map());
      EXPECT_EQ(counter.Load(), 0);
      EXPECT_EQ(counter.Increment(), 1);
    }
  }
  // A longer block keeps its length and uses its first 4 bytes.
  SharedCounterBlock block;
  // The block starts at 41, so the 42 below shows that the existing value was kept and counted on.
  block.Create(0600, 64, 41);
  SharedCounter counter;
  ASSERT_TRUE(counter.Open(block.name(), false));
  ASSERT_TRUE(counter.Map());
  EXPECT_EQ(StatOf(block.path()).st_size, 64);
  EXPECT_EQ(counter.Increment(), 42);
}

TEST(SharedCounterTest, RefusesABlockThatOthersMayUse) {
  struct Case {
    mode_t mode;
    bool accepted;
  };
  // The accepted modes grant nothing to group or others. 0700 passes, so the test is not for
  // exactly 0600, and 0640 fails although it lets nobody else write.
  const Case cases[] = {
      {0600, true}, {0700, true},
      {0644, false}, {0640, false}, {0602, false}, {0660, false}, {0666, false},
  };
  for (const Case& c : cases) {
    for (bool create : {true, false}) {
      // The mode is printed in decimal, so 0644 shows up as 420 in a failure.
      SCOPED_TRACE(std::to_string(c.mode) + (create ? " listener" : " writer"));
      SharedCounterBlock block;
      block.Create(c.mode, 4, 7);
      SharedCounter counter;
      EXPECT_EQ(counter.Open(block.name(), create), c.accepted);
      if (!c.accepted) {
        EXPECT_EQ(platform::LastError(), EACCES);
        EXPECT_FALSE(counter.Map());  // nothing is left open
      } else {
        ASSERT_TRUE(counter.Map());
        EXPECT_EQ(counter.Load(), 7);
      }
      // Holds for refused and accepted blocks alike: neither Open nor Map may change the stored
      // value.
      EXPECT_EQ(block.Read(), 7);
    }
  }
}

TEST(SharedCounterTest, RefusesABlockOfAnotherUser) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving a block to another user (fchown) needs root";
  }
  SharedCounterBlock block;
  block.Create(0600, 4, 3);
  // The mode stays 0600, which would be accepted by itself, so only the owner can cause the
  // refusal.
  ASSERT_EQ(::chown(block.path().c_str(), 65534, 65534), 0);
  for (bool create : {true, false}) {
    SharedCounter counter;
    EXPECT_FALSE(counter.Open(block.name(), create));
    EXPECT_EQ(platform::LastError(), EACCES);
  }
  EXPECT_EQ(block.Read(), 3);
}

TEST(SharedCounterTest, RaisesOnlyAValueBelowOne) {
  struct Case {
    int32_t before;
    int32_t after;
  };
  // Covers both sides of the limit: 0, -7 and INT32_MIN become 1, while 1, 5 and INT32_MAX stay as
  // they are.
  const Case cases[] = {{0, 1}, {-7, 1}, {INT32_MIN, 1}, {1, 1}, {5, 5}, {INT32_MAX, INT32_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    SharedCounterBlock block;
    block.Create(0600, 4, c.before);
    SharedCounter counter;
    ASSERT_TRUE(counter.Open(block.name(), true));
    ASSERT_TRUE(counter.Map());
    // The return value is the one after the call, not the one before: -7 gives 1 and 5 gives 5.
    EXPECT_EQ(counter.RaiseToOne(), c.after);
    EXPECT_EQ(block.Read(), c.after);
  }
}

TEST(SharedCounterTest, IncrementWrapsAtTheTop) {
  SharedCounterBlock block;
  block.Create(0600, 4, INT32_MAX);
  SharedCounter counter;
  ASSERT_TRUE(counter.Open(block.name(), false));
  ASSERT_TRUE(counter.Map());
  // 2147483647 plus one becomes -2147483648 and is not held at the maximum; RaiseToOne then brings
  // the negative value back to 1.
  EXPECT_EQ(counter.Increment(), INT32_MIN);
  EXPECT_EQ(block.Read(), INT32_MIN);
  EXPECT_EQ(counter.RaiseToOne(), 1);
}

TEST(SharedCounterTest, ThreadsWithTheirOwnCountersAddUpExactly) {
  SharedCounterBlock block;
  constexpr int kThreads = 8;
  constexpr int kEach = 20000;
  {
    // A jthread joins when destroyed, so the end of this inner scope guarantees that all
    // increments are done before the block is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        // Each thread opens and maps for itself, with create set, so whichever comes first makes
        // the block and the others must cope with finding it half made.
        SharedCounter counter;
        // A failing ASSERT leaves only this lambda, and the total below would then fall short of 8
        // * 20000 = 160000.
        ASSERT_TRUE(counter.Open(block.name(), true));
        ASSERT_TRUE(counter.Map());
        for (int i = 0; i < kEach; ++i) counter.Increment();
      });
    }
  }
  EXPECT_EQ(block.Read(), kThreads * kEach);
}

TEST(SharedCounterTest, ChildProcessesAddUpExactly) {
  SharedCounterBlock block;
  SharedCounter counter;
  // Must come before the children start: they open without creating and exit with 1 if the block
  // is absent.
  ASSERT_TRUE(counter.Open(block.name(), true));
  ASSERT_TRUE(counter.Map());
  constexpr int kChildren = 4;
  constexpr int kEach = 50000;
  std::vector<std::unique_ptr<ka::testing::ChildProcess>> children;
  for (int c = 0; c < kChildren; ++c) {
    children.push_back(std::make_unique<ka::testing::ChildProcess>(std::vector<std::string>{
        ka::testing::HelperPath("shared_counter_adder"), block.name(), std::to_string(kEach)}));
  }
  // Adds from this process while the children may be running, so that increments from different
  // processes can collide.
  for (int i = 0; i < kEach; ++i) counter.Increment();
  // An exit code of 0 shows that the child could open and map the block. Waiting for all four also
  // makes the total final: 5 * 50000 = 250000.
  for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
  EXPECT_EQ(counter.Load(), (kChildren + 1) * kEach);
}

}  // namespace
