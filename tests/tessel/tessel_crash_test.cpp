// A writer killed with SIGKILL at random moments, a few hundred times:
// after each kill the store must load, and hold either a consistent state
// of the writer's sequence or, when the kill tore a full write-back,
// nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "tessel/tessel.h"
#include "tests/support/child_process.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using tessel::Tessel;

// The writer sets k<i % 64> = v<i> then last = i, for i = from, from+1...
// A consistent state with last = L: slot (L+1) % 64 may already hold
// v<L+1>; every other written slot holds its latest i <= L. Without a last
// counter the writer started on an empty store: at most its first slot.
std::string checkConsistent(Tessel* store, long from, long* last) {
  bool found = false;
  const long L = store->getInt32("last", 0, &found);
  if (!found) {
    *last = -1;
    if (store->count() == 0) return "";
    std::string first;
    const std::string expected =
        "v" + std::to_string(from) + std::string(static_cast<size_t>(from % 40), '.');
    if (store->count() == 1 && store->getString("k" + std::to_string(from % 64), first) &&
        first == expected) {
      return "";
    }
    return "slots without a last counter";
  }
  *last = L;
  for (long slot = 0; slot < 64; ++slot) {
    std::string value;
    if (!store->getString("k" + std::to_string(slot), value)) continue;
    const long i = std::stol(value.substr(1));
    const std::string expected = "v" + std::to_string(i) + std::string(static_cast<size_t>(i % 40), '.');
    if (value != expected) return "torn value in k" + std::to_string(slot) + ": " + value;
    if (i % 64 != slot) return "value of another slot in k" + std::to_string(slot);
    if (i > L + 1 || (i == L + 1 && slot != (L + 1) % 64)) {
      return "k" + std::to_string(slot) + " is ahead of last " + std::to_string(L);
    }
    if (i <= L - 64) return "k" + std::to_string(slot) + " lost a later write";
  }
  return "";
}

TEST(CrashTest, KilledWriterLeavesALoadableConsistentStore) {
  ka::testing::TempDir dir;
  Tessel::initializeTessel(dir.path(), tessel::TesselLogLevelError + 1);
  Tessel* store = Tessel::tesselWithID("crash", tessel::TesselMultiProcess);
  std::mt19937 random(20240601);
  constexpr int kKills = 300;
  int consistent = 0;
  int emptied = 0;
  long next = 0;
  long previousLast = -1;
  for (int kill = 0; kill < kKills; ++kill) {
    {
      ka::testing::ChildProcess writer({ka::testing::HelperPath("tessel_peer")});
      ASSERT_TRUE(writer.WriteLine("open " + dir.path() + " crash 2"));
      std::string line;
      ASSERT_TRUE(writer.ReadLine(&line));
      ASSERT_EQ(line, "ok");
      ASSERT_TRUE(writer.WriteLine("crashloop " + std::to_string(next)));
      ASSERT_TRUE(writer.ReadLine(&line));
      ASSERT_EQ(line, "ready");
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
      writer.Kill(SIGKILL);
      ASSERT_EQ(writer.Wait(), 128 + SIGKILL);
    }
    long last = -1;
    const std::string problem = checkConsistent(store, next, &last);
    ASSERT_EQ(problem, "") << "after kill " << kill;
    if (last < 0) {
      ++emptied;
      previousLast = -1;
    } else {
      ++consistent;
      EXPECT_GE(last, previousLast) << "a committed write went back";
      previousLast = last;
      next = last + 1;
    }
  }
  std::cout << "kills: " << kKills << ", consistent states: " << consistent
            << ", emptied by a torn write-back or before the first write: " << emptied
            << std::endl;
  ::testing::Test::RecordProperty("kills", kKills);
  ::testing::Test::RecordProperty("consistent", consistent);
  ::testing::Test::RecordProperty("emptied", emptied);
  EXPECT_EQ(consistent + emptied, kKills);
  EXPECT_GT(consistent, kKills / 2);
}

}  // namespace
