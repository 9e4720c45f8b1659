// Several processes on one store: children are separate programs
// (fork+exec), each opening the files itself, as the clients' processes
// do.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
