// Several processes on one store: children are separate programs
// (fork+exec), each opening the files itself, as the clients' processes
// do.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_lock.h"
#include "platform/file.h"
#include "tessel/tessel.h"
#include "tests/support/child_process.h"
#include "tests/support/process.h"
#include "tests/support/tessel_log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using ka::testing::ChildProcess;
using tessel::Tessel;

class Peer {
 public:
  Peer(const std::string& root, const std::string& id)
      : child_({ka::testing::HelperPath("tessel_peer")}) {
    EXPECT_EQ(Ask("open " + root + " " + id + " 2"), "ok");
  }
  ~Peer() { child_.WriteLine("exit"); }
  std::string Ask(const std::string& command, int timeout_ms = 60000) {
    Send(command);
    return Answer(timeout_ms);
  }
  void Send(const std::string& command) { EXPECT_TRUE(child_.WriteLine(command)); }
  // The answer if one is there already; empty otherwise.
  std::string Poll() {
    std::string reply;
    return child_.ReadLine(&reply, 0) ? reply : "";
  }
  std::string Answer(int timeout_ms = 60000) {
    std::string reply;
    return child_.ReadLine(&reply, timeout_ms) ? reply : "<no answer>";
  }

 private:
  ChildProcess child_;
};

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

bool WaitForWaiters(const std::string& path, int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (BlockedWaiters(path) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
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
  peer.Send("fill x 0 3000");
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

TEST_F(MultiProcessTest, LockHeldTwiceNeedsTwoUnlocks) {
  Peer peer(dir_.path(), id_);
  EXPECT_EQ(peer.Ask("count"), "0");
  store_->lock();
  store_->lock();
  peer.Send("set k blocked");
  // The child waits for the file lock; a short look is enough to see it
  // has not answered.
  EXPECT_EQ(peer.Answer(300), "<no answer>");
  store_->unlock();
  EXPECT_EQ(peer.Answer(300), "<no answer>");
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
    // A third party holds the shared lock: both wait behind it for the
    // exclusive one, the late one after loading the damage under a shared
    // lock of its own.
    platform::File reader;
    ASSERT_TRUE(reader.Open(meta));
    ASSERT_EQ(platform::LockBytes(reader, platform::ByteLockKind::kShared, true, 0, 1),
              platform::ByteLockResult::kLocked);
    repairer.Send("lock");
    ASSERT_TRUE(WaitForWaiters(meta, 1));
    late.Send("get k0");
    ASSERT_TRUE(WaitForWaiters(meta, 2));
    ASSERT_TRUE(platform::UnlockBytes(reader, 0, 1));
    std::string repairerAnswer = "<no answer>";
    std::string lateAnswer = "<no answer>";
    for (int i = 0; i < 2000; ++i) {
      repairerAnswer = repairer.Answer(2);
      if (repairerAnswer != "<no answer>") break;
      lateAnswer = late.Answer(2);
      if (lateAnswer != "<no answer>") break;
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
  Peer holder(dir_.path(), "held");
  ASSERT_EQ(holder.Ask("lock"), "ok");
  // Mapping the files of "held" waits for the holder's lock.
  std::thread opener([] { Tessel::tesselWithID("held", tessel::TesselMultiProcess); });
  const bool waiting = WaitForWaiters(dir_.Join("held.crc"), 1);
  auto other = std::async(std::launch::async,
                          [] { return Tessel::tesselWithID("free", tessel::TesselMultiProcess); });
  const bool opened = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Released before any check, so that a failure cannot hang the test.
  EXPECT_EQ(holder.Ask("unlock"), "ok");
  opener.join();
  EXPECT_TRUE(waiting);
  EXPECT_TRUE(opened) << "opening another store waited for the held one";
  EXPECT_NE(other.get(), nullptr);
  EXPECT_EQ(Tessel::tesselWithID("held", tessel::TesselMultiProcess)->count(), 0u);
}

}  // namespace
