// Several processes on one store: children are separate programs
// (fork+exec), each opening the files itself, as the clients' processes
// do.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_lock.h"
#include "platform/file.h"
#include "tessel/rewrite_probe.h"
#include "tessel/tessel.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tessel_log_capture.h"
#include "tests/support/tessel_workload.h"
#include "tests/tessel/tessel_peer_process.h"

namespace {

using ka::testing::ChildProcess;
using ka::testing::Peer;
using tessel::Tessel;

// How many lock requests wait for a lock on the file at `path` now (the
// kernel's lock table), so a test can tell when a process is blocked.
int BlockedWaiters(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  int waiters = 0;
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) ++waiters;
  }
  return waiters;
}

// Whether process `pid` sleeps on a futex (the store's cross-process
// lock) within 10 seconds.
bool WaitForFutexSleep(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/wchan";
  return ka::testing::Eventually(
      [&] {
        std::ifstream wchan(path);
        std::string where;
        std::getline(wchan, where);
        return where.find("futex") != std::string::npos;
      },
      std::chrono::seconds(10));
}

bool WaitForWaiters(const std::string& path, int count) {
  return ka::testing::Eventually([&] { return BlockedWaiters(path) >= count; },
                                 std::chrono::seconds(10));
}

class MultiProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tessel::initializeTessel(dir_.path(), tessel::TesselLogLevelError + 1);
    store_ = Tessel::tesselWithID(id_, tessel::TesselMultiProcess);
    ASSERT_NE(store_, nullptr);
  }
  ka::testing::TempDir dir_;
  const std::string id_ = "shared";
  Tessel* store_ = nullptr;
};

TEST_F(MultiProcessTest, EachProcessSeesTheOthersWritesOnItsNextCall) {
  Peer peer(dir_.path(), id_);
  ASSERT_TRUE(store_->setString("from-parent", "p"));
  EXPECT_EQ(peer.Ask("get p"), "from-parent");
  EXPECT_EQ(peer.Ask("set c from-child"), "ok");
  std::string value;
  {
    // An append elsewhere is decoded alone: no full load.
    ka::testing::TesselLogCapture log;
    EXPECT_TRUE(store_->getString("c", value));
    EXPECT_FALSE(log.Contains("loaded [shared]"));
  }
  tessel::setTesselLogLevel(tessel::TesselLogLevelError + 1);
  EXPECT_EQ(value, "from-child");
  // The same key from both sides: the last write wins everywhere.
  EXPECT_EQ(peer.Ask("set both child"), "ok");
  ASSERT_TRUE(store_->setString("parent", "both"));
  EXPECT_EQ(peer.Ask("get both"), "parent");
  store_->removeValueForKey("c");
  EXPECT_EQ(peer.Ask("get c"), "<absent>");
  // A write-back in the child (new sequence) reloads the parent.
  EXPECT_EQ(peer.Ask("remove p"), "ok");
  EXPECT_EQ(peer.Ask("fill many 0 300"), "ok");
  EXPECT_EQ(store_->count(), 301u);
  EXPECT_TRUE(store_->getString("many299", value));
  EXPECT_EQ(value, "v299");
}

TEST_F(MultiProcessTest, ConcurrentWritersLoseNothingAndTearNothing) {
  constexpr int kWriters = 3;
  constexpr int kKeys = 2000;
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < kWriters; ++i) peers.push_back(std::make_unique<Peer>(dir_.path(), id_));
  for (int i = 0; i < kWriters; ++i) {
    peers[i]->Send("fill w" + std::to_string(i) + "_ 0 " + std::to_string(kKeys));
  }
  // The parent writes too, with threads of its own.
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kKeys; ++i) {
        store_->setString("v" + std::to_string(i), "t" + std::to_string(t) + "_" + std::to_string(i));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (auto& peer : peers) EXPECT_EQ(peer->Answer(), "ok");
  EXPECT_EQ(store_->count(), static_cast<size_t>((kWriters + 2) * kKeys));
  for (int i = 0; i < kWriters; ++i) {
    const std::string prefix = "w" + std::to_string((i + 1) % kWriters) + "_";
    EXPECT_EQ(peers[i]->Ask("check " + prefix + " 0 " + std::to_string(kKeys)), "ok");
    EXPECT_EQ(peers[i]->Ask("check t0_ 0 " + std::to_string(kKeys)), "ok");
  }
  store_->clearMemoryCache();
  std::string value;
  for (int i = 0; i < kKeys; i += 37) {
    EXPECT_TRUE(store_->getString("w2_" + std::to_string(i), value));
    EXPECT_EQ(value, "v" + std::to_string(i));
  }
}

TEST_F(MultiProcessTest, TrimAndClearAllWhileAnotherProcessWrites) {
  Peer peer(dir_.path(), id_);
  peer.Send("fill x 0 3000 50");
  // Shrinks the file under the other process's mapping again and again,
  // for as long as it writes.
  std::string answer;
  int rounds = 0;
  for (; answer.empty() && rounds < 100000; ++rounds) {
    if (rounds % 4 == 3) {
      store_->clearAll();
    } else {
      store_->removeValuesForKeys({"x1", "x2"});
      store_->trim();
    }
    answer = peer.Poll();
  }
  if (answer.empty()) answer = peer.Answer();
  EXPECT_EQ(answer, "ok");
  EXPECT_GT(rounds, 10);
  // Whatever survived is intact, in both processes.
  std::string value;
  size_t present = 0;
  for (int i = 0; i < 3000; ++i) {
    if (store_->getString("x" + std::to_string(i), value)) {
      ++present;
      EXPECT_EQ(value, "v" + std::to_string(i));
    }
  }
  EXPECT_EQ(store_->count(), present);
  EXPECT_EQ(peer.Ask("count"), std::to_string(present));
  EXPECT_EQ(peer.Ask("set last one"), "ok");
  EXPECT_TRUE(store_->getString("last", value));
}

// A read takes no lock while nothing changed; a rewrite that has stored
// its image but not yet said so holds up no reader, one that has begun to
// move records makes readers wait, and its holder's death hands the lock
// on: the next reader finishes the rewrite.
TEST_F(MultiProcessTest, ReadsGoOnBeforeARewriteAnnouncesAndWaitOnceItMoves) {
  ASSERT_TRUE(store_->setString("before", "k"));
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(store_->setString("v" + std::to_string(i), "p" + std::to_string(i)));
    }
  }
  auto read = [this](const std::string& key) {
    return std::async(std::launch::async, [this, key] {
      std::string value;
      return store_->getString(key, value) ? value : "<absent>";
    });
  };
  struct Phase {
    int pauseAt;  // steps of a compaction: image written, announced, half moved
    bool readerWaits;
  };
  for (const Phase& phase : {Phase{1, false}, Phase{3, true}}) {
    SCOPED_TRACE(phase.pauseAt);
    Peer writer(dir_.path(), id_);
    ASSERT_EQ(writer.Ask("count"), "51");
    EXPECT_EQ(read("k").get(), "before");
    ASSERT_EQ(writer.Ask("pauseat " + std::to_string(phase.pauseAt)), "ok");
    EXPECT_EQ(writer.Ask("removerange p 0 2"), "paused " + std::to_string(phase.pauseAt));
    auto during = read("k");
    const auto wait = std::chrono::milliseconds(phase.readerWaits ? 300 : 20000);
    const bool answered = during.wait_for(wait) == std::future_status::ready;
    EXPECT_EQ(answered, !phase.readerWaits);
    ::kill(writer.pid(), SIGKILL);
    EXPECT_EQ(during.get(), "before");
  }
  // The second rewrite was finished from its image: both keys are gone.
  EXPECT_EQ(read("p0").get(), "<absent>");
  EXPECT_EQ(read("p1").get(), "<absent>");
  for (int i = 2; i < 50; ++i) {
    EXPECT_EQ(read("p" + std::to_string(i)).get(), "v" + std::to_string(i));
  }
}

// Values read while another process overwrites, compacts and grows the
// store again and again are always whole: many small ones, and larger ones
// that take long enough to copy out for a compaction elsewhere to move the
// next record over them meanwhile.
TEST_F(MultiProcessTest, ReadsDuringRewritesElsewhereAreNeverTorn) {
  constexpr int kSmall = 200;
  constexpr int kLarge = 10;
  constexpr size_t kLargeSize = 32 * 1024;
  Peer writer(dir_.path(), id_);
  ASSERT_EQ(writer.Ask("fill h 0 " + std::to_string(kSmall)), "ok");
  const std::string stamp = "stamp l " + std::to_string(kLarge) + " " + std::to_string(kLargeSize);
  ASSERT_EQ(writer.Ask(stamp + " 1"), "ok");
  ASSERT_EQ(store_->count(), static_cast<size_t>(kSmall + kLarge));
  std::vector<std::string> large;
  for (int j = 0; j < kLarge; ++j) large.push_back(ka::testing::StampValue(j, kLargeSize));
  struct Work {
    std::string command;
    bool large;
  };
  const Work works[] = {
      {"fill h 0 " + std::to_string(kSmall) + " 1000", false},
      {stamp + " 300", true},
  };
  for (const Work& work : works) {
    SCOPED_TRACE(work.command);
    writer.Send(work.command);
    long reads = 0;
    int wrong = 0;
    std::string answer;
    while (answer.empty()) {
      for (int i = 0; i < kSmall; ++i, ++reads) {
        std::string value;
        if (work.large) {
          const int j = i % kLarge;
          if (!store_->getString("l" + std::to_string(j), value) || value != large[j]) ++wrong;
        } else if (!store_->getString("h" + std::to_string(i), value) ||
                   value != "v" + std::to_string(i)) {
          ++wrong;
        }
      }
      answer = writer.Poll();
    }
    EXPECT_EQ(answer, "ok");
    EXPECT_EQ(wrong, 0) << "of " << reads << " reads";
    EXPECT_GE(reads, 10 * kSmall);
  }
}

Tessel* g_other_store = nullptr;
int g_unlocked_reads = 0;

// A compaction that begins while a read without the lock is under way
// moves the record being read; the read notices it afterwards and reads
// again under the lock. The compaction comes from a second store object
// on the same files (another seat, as another process), run by the
// read's probe at the worst moment.
TEST_F(MultiProcessTest, AReadNoticesACompactionThatBeganWhileItRead) {
  const std::string dotted = dir_.path() + "/.";
  Tessel* other = Tessel::tesselWithID(id_, tessel::TesselMultiProcess, nullptr, &dotted);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other, store_);
  // A dead record in front: the compaction moves every later one down.
  ASSERT_TRUE(store_->setString("first", "k0"));
  for (int i = 1; i < 20; ++i) {
    ASSERT_TRUE(store_->setString("value-" + std::to_string(i), "k" + std::to_string(i)));
  }
  ASSERT_TRUE(store_->setString("again", "k0"));
  std::string value;
  ASSERT_TRUE(store_->getString("k10", value));
  g_other_store = other;
  g_unlocked_reads = 0;
  tessel::setUnlockedReadProbe([] {
    if (g_unlocked_reads++ == 0) g_other_store->removeValuesForKeys({"k18", "k19"});
  });
  value.clear();
  const bool found = store_->getString("k10", value);
  tessel::setUnlockedReadProbe(nullptr);
  EXPECT_EQ(g_unlocked_reads, 1);
  EXPECT_TRUE(found);
  EXPECT_EQ(value, "value-10");
  EXPECT_FALSE(store_->getString("k19", value));
  EXPECT_EQ(store_->count(), 18u);
}

Peer* g_mover = nullptr;
std::string g_move_answer;

// A read that finds the store changed elsewhere loads the change and
// reads under the lock: a compaction another process begins just then
// waits until the read is done, instead of moving the records whose key
// bytes the read compares or copies out.
TEST_F(MultiProcessTest, AReadThatLoadedAChangeHoldsOffACompactionElsewhere) {
  std::vector<std::string> keys = {"z"};
  for (int i = 0; i < 20; ++i) keys.push_back("k" + std::to_string(i));
  std::sort(keys.begin(), keys.end());
  struct Query {
    const char* name;
    std::function<std::vector<std::string>(Tessel*)> ask;
    std::vector<std::string> expected;
  };
  const Query queries[] = {
      {"get",
       [](Tessel* store) {
         std::string value;
         return std::vector<std::string>{store->getString("k10", value) ? value : "<absent>"};
       },
       {"value-10"}},
      {"containsKey",
       [](Tessel* store) {
         return std::vector<std::string>{store->containsKey("k10") ? "yes" : "no"};
       },
       {"yes"}},
      {"allKeys",
       [](Tessel* store) {
         std::vector<std::string> all = store->allKeys();
         std::sort(all.begin(), all.end());
         return all;
       },
       keys},
  };
  for (const Query& query : queries) {
    SCOPED_TRACE(query.name);
    const std::string id = std::string("moved-") + query.name;
    Tessel* store = Tessel::tesselWithID(id, tessel::TesselMultiProcess);
    ASSERT_NE(store, nullptr);
    // A dead record in front: the compaction moves every later one down.
    ASSERT_TRUE(store->setString("first", "k0"));
    for (int i = 1; i < 20; ++i) {
      ASSERT_TRUE(store->setString("value-" + std::to_string(i), "k" + std::to_string(i)));
    }
    ASSERT_TRUE(store->setString("again", "k0"));
    ASSERT_TRUE(store->setString("last", "z"));
    Peer mover(dir_.path(), id);
    // The next read finds this write and loads it first.
    ASSERT_EQ(mover.Ask("set z last"), "ok");
    g_mover = &mover;
    g_move_answer.clear();
    tessel::setReadAfterLoadProbe([] {
      if (!g_move_answer.empty()) return;
      g_mover->Send("removerange k 18 20");
      g_move_answer = g_mover->Answer(300);
    });
    const std::vector<std::string> answer = query.ask(store);
    tessel::setReadAfterLoadProbe(nullptr);
    EXPECT_EQ(g_move_answer, ChildProcess::kNoAnswer) << "the compaction did not wait";
    EXPECT_EQ(answer, query.expected);
    if (g_move_answer != "ok") {
      EXPECT_EQ(mover.Answer(), "ok");
    }
    EXPECT_FALSE(store->containsKey("k19"));
  }
}

// A trim that has nothing to rewrite (the last full write-back is still
// current) still tells other processes that the file got shorter: one
// that mapped it long appends within the new end.
TEST_F(MultiProcessTest, ACutWithoutARewriteReachesAProcessThatMappedMore) {
  Peer peer(dir_.path(), id_);
  ASSERT_EQ(peer.Ask("fill x 0 3000"), "ok");
  ASSERT_EQ(peer.Ask("removerange x 100 3000"), "ok");
  EXPECT_EQ(store_->count(), 100u);
  const size_t mapped = store_->totalSize();
  ASSERT_EQ(peer.Ask("trim"), "ok");
  ASSERT_TRUE(store_->setString("w0", "y0"));
  EXPECT_LT(store_->totalSize(), mapped);
  for (int i = 1; i < 3000; ++i) {
    ASSERT_TRUE(store_->setString("w" + std::to_string(i), "y" + std::to_string(i)));
  }
  EXPECT_EQ(peer.Ask("check x 0 100"), "ok");
  EXPECT_EQ(peer.Ask("count"), "3100");
  store_->clearMemoryCache();
  std::string value;
  EXPECT_TRUE(store_->getString("y2999", value));
  EXPECT_EQ(value, "w2999");
}

TEST_F(MultiProcessTest, LockHeldTwiceNeedsTwoUnlocks) {
  Peer peer(dir_.path(), id_);
  EXPECT_EQ(peer.Ask("count"), "0");
  store_->lock();
  store_->lock();
  peer.Send("set k blocked");
  // The child waits for the file lock; a short look is enough to see it
  // has not answered.
  EXPECT_EQ(peer.Answer(300), ChildProcess::kNoAnswer);
  store_->unlock();
  EXPECT_EQ(peer.Answer(300), ChildProcess::kNoAnswer);
  store_->unlock();
  EXPECT_EQ(peer.Answer(), "ok");
  std::string value;
  EXPECT_TRUE(store_->getString("k", value));
  EXPECT_EQ(value, "blocked");
}

TEST_F(MultiProcessTest, ALoaderThatQueuedBehindARepairKeepsTheWriteAfterIt) {
  // A payload whose damage nothing explains: a byte of its first record
  // changed, no redo image, a last confirmed state that covers it.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(store_->setString("v", "k" + std::to_string(i)));
  store_->removeValuesForKeys({"k8", "k9"});
  const std::string data = store_->dataPath();
  const std::string meta = data + ".crc";
  Peer repairer(dir_.path(), id_);
  Peer late(dir_.path(), id_);
  int rounds = 0;
  bool repairerFirst = false;
  // Either process may get the lock first; the case that matters is the
  // repairer first, writing before the other process gets its turn.
  while (!repairerFirst && rounds++ < 20) {
    SCOPED_TRACE(rounds);
    store_->clearMemoryCache();
    ASSERT_EQ(repairer.Ask("reload"), "ok");
    ASSERT_EQ(late.Ask("reload"), "ok");
    ASSERT_EQ(truncate(meta.c_str(), 4096), 0);
    {
      platform::File file;
      ASSERT_TRUE(file.Open(data));
      ASSERT_TRUE(file.WriteAt(4 + 3, "#", 1));
    }
    // A third party holds the store's lock: both wait behind it, the late
    // one to load the damage.
    store_->lock();
    repairer.Send("lock");
    const bool repairerWaits = WaitForFutexSleep(repairer.pid());
    late.Send("get k0");
    const bool lateWaits = WaitForFutexSleep(late.pid());
    store_->unlock();
    ASSERT_TRUE(repairerWaits);
    ASSERT_TRUE(lateWaits);
    std::string repairerAnswer = ChildProcess::kNoAnswer;
    std::string lateAnswer = ChildProcess::kNoAnswer;
    for (int i = 0; i < 2000; ++i) {
      repairerAnswer = repairer.Answer(2);
      if (repairerAnswer != ChildProcess::kNoAnswer) break;
      lateAnswer = late.Answer(2);
      if (lateAnswer != ChildProcess::kNoAnswer) break;
    }
    repairerFirst = repairerAnswer == "ok";
    if (repairerFirst) {
      // The repairer resets the store and writes while the other waits.
      EXPECT_EQ(repairer.Ask("set after accepted"), "ok");
      EXPECT_EQ(repairer.Ask("unlock"), "ok");
      EXPECT_EQ(late.Answer(), "<absent>");
    } else {
      ASSERT_EQ(lateAnswer, "<absent>");
      EXPECT_EQ(repairer.Answer(), "ok");
      EXPECT_EQ(repairer.Ask("set after accepted"), "ok");
      EXPECT_EQ(repairer.Ask("unlock"), "ok");
    }
    EXPECT_EQ(late.Ask("get after"), "accepted");
    EXPECT_EQ(repairer.Ask("get after"), "accepted");
    std::string value;
    store_->clearMemoryCache();
    EXPECT_TRUE(store_->getString("after", value));
    ASSERT_TRUE(store_->setString("v", "k0"));  // for the next round
    store_->removeValuesForKeys({"after", "none"});
    for (int i = 1; i < 8; ++i) ASSERT_TRUE(store_->setString("v", "k" + std::to_string(i)));
    store_->removeValuesForKeys({"k6", "k7"});
  }
  EXPECT_TRUE(repairerFirst) << "the repairer never got the lock first in " << rounds << " rounds";
}

TEST_F(MultiProcessTest, AFailedFileLockFailsTheOperation) {
  // A meta file that cannot be opened, so its lock cannot be taken.
  ASSERT_EQ(mkdir(dir_.Join("nolock.crc").c_str(), 0700), 0);
  Tessel* store = Tessel::tesselWithID("nolock", tessel::TesselMultiProcess);
  ASSERT_NE(store, nullptr);
  ka::testing::TesselLogCapture log;
  EXPECT_FALSE(store->setString("v", "k"));
  EXPECT_FALSE(store->setInt32(1, "n"));
  std::string value = "untouched";
  EXPECT_FALSE(store->getString("k", value));
  EXPECT_EQ(value, "untouched");
  EXPECT_EQ(store->getInt32("n", 7), 7);
  EXPECT_FALSE(store->containsKey("k"));
  EXPECT_EQ(store->count(), 0u);
  EXPECT_TRUE(log.Contains("fail to lock", tessel::TesselLogLevelError));
  // Nothing was written without the lock.
  EXPECT_EQ(ka::testing::ReadFile(store->dataPath()).find_first_not_of('\0'), std::string::npos);
}

TEST_F(MultiProcessTest, AnOpenThatWaitsForAStoresLockHoldsUpNoOtherOpen) {
  // Mapping the files of "held" waits for their growth lock, held here
  // through another open file as another process would hold it.
  platform::File grower;
  ASSERT_TRUE(grower.Open(dir_.Join("held.crc")));
  ASSERT_EQ(platform::LockBytes(grower, platform::ByteLockKind::kExclusive, true, 0, 1),
            platform::ByteLockResult::kLocked);
  std::thread opener([] { Tessel::tesselWithID("held", tessel::TesselMultiProcess); });
  const bool waiting = WaitForWaiters(dir_.Join("held.crc"), 1);
  auto other = std::async(std::launch::async,
                          [] { return Tessel::tesselWithID("free", tessel::TesselMultiProcess); });
  const bool opened = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Released before any check, so that a failure cannot hang the test.
  EXPECT_TRUE(platform::UnlockBytes(grower, 0, 1));
  opener.join();
  EXPECT_TRUE(waiting);
  EXPECT_TRUE(opened) << "opening another store waited for the held one";
  EXPECT_NE(other.get(), nullptr);
  EXPECT_EQ(Tessel::tesselWithID("held", tessel::TesselMultiProcess)->count(), 0u);
}

}  // namespace
