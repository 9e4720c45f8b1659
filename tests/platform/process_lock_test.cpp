/*
 * Tests a lock kept in a file and shared by seats, where a seat is one open ProcessLock in this
 * process or another. The fixture makes a page-sized file, Seat opens locks on it, and Holder
 * drives a child process that takes a seat of its own and answers commands. The tests cover
 * exclusion, takeover from dead or damaged holders, read marks and running out of seats. Blocking
 * is shown by a flag that is still false after a short sleep and becomes true once the lock or
 * mark is released.
 */
#include "platform/process_lock.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "tests/support/child_process.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using ka::testing::ChildProcess;
using platform::ProcessLock;

// Byte offset of the lock's block, used by this process, the children and PutWord alike. It has to
// be 4-aligned and leave room for the block within the first page, or Open refuses it.
constexpr uint64_t kBlock = 2048;

// A seat in another process on the same file.
class Holder {
 public:
  explicit Holder(const std::string& path)
      : child_({ka::testing::HelperPath("process_lock_holder"), path, std::to_string(kBlock)}) {
    // The child prints "ready" only after its own Open succeeded, so its seat is taken once this
    // constructor returns.
    EXPECT_TRUE(child_.WaitForLine("ready"));
  }
  // Only for commands that the child answers; "exit" prints nothing.
  std::string Do(const std::string& command) { return child_.Ask(command); }
  // SIGKILL cannot be caught, so the child gets no chance to unlock or clear its read mark. Wait
  // makes sure it is gone before this returns.
  void Kill() {
    child_.Kill(SIGKILL);
    child_.Wait();
  }

 private:
  ChildProcess child_;
};

class ProcessLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::File file;
    ASSERT_TRUE(file.Open(path_));
    // Open refuses a file too short for the block, so it is sized before any seat is taken.
    ASSERT_TRUE(file.Truncate(platform::PageSize()));
  }
  // A seat of this process, open on the file.
  std::unique_ptr<ProcessLock> Seat() {
    auto lock = std::make_unique<ProcessLock>();
    EXPECT_TRUE(lock->Open(path_, kBlock));
    return lock;
  }
  // Overwrites the lock word behind the lock's back, to set up states that no live seat would
  // leave.
  void PutWord(uint32_t word) {
    platform::File file;
    ASSERT_TRUE(file.Open(path_));
    ASSERT_TRUE(file.WriteAt(kBlock, &word, sizeof(word)));
  }
  ka::testing::TempDir dir_;
  // Initialised from dir_, which must therefore stay declared above it.
  const std::string path_ = dir_.Join("meta.crc");
};

TEST_F(ProcessLockTest, SeatsExcludeEachOtherAndTheSeatNotTheThreadHolds) {
  auto a = Seat();
  auto b = Seat();
  ASSERT_TRUE(a->Lock());
  bool busy = false;
  // With false, Lock returns at once, and `busy` tells "held by another seat" from a real failure.
  EXPECT_FALSE(b->Lock(false, &busy));
  EXPECT_TRUE(busy);
  // Released by a thread that did not take it.
  std::thread([&] { EXPECT_TRUE(a->Unlock()); }).join();
  EXPECT_FALSE(a->Unlock());
  ASSERT_TRUE(b->Lock(false, &busy));
  EXPECT_FALSE(a->Unlock()) << "released a lock another seat holds";
  // A waiter sleeps until the release wakes it.
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    EXPECT_TRUE(a->Lock());
    got = true;
    EXPECT_TRUE(a->Unlock());
  });
  // Gives the waiter time to block. A thread that starts late can hide a broken lock here but
  // cannot fail a working one.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got);
  EXPECT_TRUE(b->Unlock());
  waiter.join();
  EXPECT_TRUE(got);
}

TEST_F(ProcessLockTest, ALockWhoseHolderDiedIsTakenOver) {
  ProcessLock mine;
  ASSERT_TRUE(mine.Open(path_, kBlock));
  Holder holder(path_);
  ASSERT_EQ(holder.Do("lock"), "locked");
  bool busy = false;
  EXPECT_FALSE(mine.Lock(false, &busy));
  EXPECT_TRUE(busy);
  // A waiter that was already asleep wakes up to it too.
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    EXPECT_TRUE(mine.Lock());
    got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got);
  holder.Kill();
  // Nobody unlocked, so this join returns only if the waiter itself finds out that the holder
  // died.
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_TRUE(mine.Unlock());
  // A holder that dies with nobody waiting: a new process, which gets its
  // seat, finds the lock free.
  Holder second(path_);
  ASSERT_EQ(second.Do("lock"), "locked");
  second.Kill();
  Holder next(path_);
  EXPECT_EQ(next.Do("try"), "locked");
  EXPECT_FALSE(mine.Lock(false, &busy));
  EXPECT_TRUE(busy);
  EXPECT_EQ(next.Do("unlock"), "unlocked");
  EXPECT_TRUE(mine.Lock(false, &busy));
  EXPECT_TRUE(mine.Unlock());
}

TEST_F(ProcessLockTest, ABlockNamingNoLiveSeatIsTakenOver) {
  struct Case {
    uint32_t word;
    const char* why;
  };
  // As the texts say, the top bit marks waiters and the rest names the seat: 0x80000007 is 7 with
  // waiters. In each case a Lock that does not wait must still succeed.
  const Case cases[] = {
      {201, "a seat nobody holds"},
      {0x80000000u | 7, "a seat nobody holds, with waiters"},
      {0xDEADBEEFu, "no seat at all (damaged)"},
      {0x80000000u, "waiters but no holder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    PutWord(c.word);
    ProcessLock lock;
    ASSERT_TRUE(lock.Open(path_, kBlock));
    bool busy = true;
    EXPECT_TRUE(lock.Lock(false, &busy));
    EXPECT_TRUE(lock.Unlock());
  }
}

// Whether `cutter`'s wait for readers lasts until `release` runs (and
// not past it).
template <typename Release>
void ExpectWaitUntil(ProcessLock& cutter, Release release) {
  std::atomic<bool> waited{false};
  std::thread cut([&] {
    cutter.WaitForReaders();
    waited = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(waited);
  release();
  cut.join();
  EXPECT_TRUE(waited);
}

TEST_F(ProcessLockTest, CuttersWaitForReadMarksOfLiveSeatsOnly) {
  auto reader = Seat();
  auto cutter = Seat();
  ASSERT_TRUE(cutter->Lock());
  cutter->WaitForReaders();  // nobody reads: returns at once
  // Called while the cutter holds the lock, so BeginRead must not wait for that lock, or this
  // thread would hang.
  reader->BeginRead();
  ExpectWaitUntil(*cutter, [&] { reader->EndRead(); });
  // A mark left by a process that died while reading holds nobody up.
  Holder holder(path_);
  ASSERT_EQ(holder.Do("read"), "reading");
  ExpectWaitUntil(*cutter, [&] { holder.Kill(); });
  EXPECT_TRUE(cutter->Unlock());
}

TEST_F(ProcessLockTest, SeatsRunOutAndComeBack) {
  std::vector<std::unique_ptr<ProcessLock>> seats;
  for (uint32_t i = 0; i < ProcessLock::kSeats; ++i) {
    seats.push_back(std::make_unique<ProcessLock>());
    ASSERT_TRUE(seats.back()->Open(path_, kBlock)) << i;
  }
  ProcessLock late;
  EXPECT_FALSE(late.Open(path_, kBlock));
  EXPECT_EQ(platform::LastError(), EBUSY);
  EXPECT_FALSE(late.IsOpen());
  // Destroying a ProcessLock gives its seat back, which lets `late` in on its second attempt.
  seats.pop_back();
  EXPECT_TRUE(late.Open(path_, kBlock));
}

TEST_F(ProcessLockTest, OpenRefusesWhatCannotHoldTheBlock) {
  ProcessLock lock;
  EXPECT_FALSE(lock.Open(path_, 2047));  // not 4-aligned
  EXPECT_EQ(platform::LastError(), EINVAL);
  // With 4096-byte pages this is 4088, which is 4-aligned, so the refusal comes from the block
  // running past the page end.
  EXPECT_FALSE(lock.Open(path_, platform::PageSize() - 8));  // past the first page
  EXPECT_FALSE(lock.Open(dir_.path(), kBlock));               // a directory
  platform::File shortFile;
  ASSERT_TRUE(shortFile.Open(dir_.Join("short")));
  ASSERT_TRUE(shortFile.Truncate(100));
  EXPECT_FALSE(lock.Open(dir_.Join("short"), kBlock));
  EXPECT_EQ(platform::LastError(), EINVAL);
  EXPECT_FALSE(lock.IsOpen());
  // Starts as true so that the check below proves Lock clears it: an unopened lock is a failure,
  // not contention.
  bool busy = true;
  EXPECT_FALSE(lock.Lock(false, &busy));
  EXPECT_FALSE(busy);
}

}  // namespace
