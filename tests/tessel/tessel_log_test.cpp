/*
 * Checks the store's logger and its thread lock. The fixture installs a handler that collects log
 * lines in a global vector, which the tests read back once logging is over. The default line
 * format is checked through a child program, since it goes to standard output when no handler is
 * set. The lock tests run several threads and compare counters after joining them.
 */
#include "tessel/tessel_log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tessel/thread_lock.h"
#include "tests/support/process.h"

namespace {

struct Captured {
  int level;
  std::string file;
  int line;
  std::string function;
  std::string message;
};

std::mutex g_mutex;
std::vector<Captured> g_lines;

void capture(int level, const char* file, int line, const char* function,
             const std::string& message) {
  // Logging threads call this concurrently, and push_back may reallocate the vector, so appends
  // have to be serialised.
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.push_back({level, file, line, function, message});
}

class TesselLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    tessel::setTesselLogHandler(capture);
  }
  // Handler and level are process-wide, so both are put back here; SetUp sets no level and counts
  // on that.
  void TearDown() override {
    tessel::setTesselLogHandler(nullptr);
    tessel::setTesselLogLevel(tessel::TesselLogLevelInfo);
  }
};

TEST_F(TesselLogTest, HandlerGetsFieldsAndLevelFilters) {
  tessel::setTesselLogLevel(tessel::TesselLogLevelWarning);
  TesselInfo("dropped %d", 1);
  TesselWarning("kept %s %u", "text", 7u);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].level, tessel::TesselLogLevelWarning);
  EXPECT_EQ(g_lines[0].file, "tessel_log_test.cpp");
  // TEST_F expands to a class whose method TestBody holds these statements, hence the function
  // name.
  EXPECT_EQ(g_lines[0].function, "TestBody");
  EXPECT_GT(g_lines[0].line, 0);
  EXPECT_EQ(g_lines[0].message, "kept text 7");
}

TEST_F(TesselLogTest, LongMessagesAreFormattedWhole) {
  // Past the first 16-byte attempt, the second pass formats from its own
  // copy of the arguments.
  const std::string long_text(5000, 'x');
  TesselError("%s|%d|%s", long_text.c_str(), 12345, "end");
  // One call must give one line, here of 5000 + 1 + 5 + 1 + 3 = 5010 characters.
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].message, long_text + "|12345|end");
}

TEST_F(TesselLogTest, LevelNames) {
  EXPECT_STREQ(tessel::tesselLogLevelName(0), "D");
  EXPECT_STREQ(tessel::tesselLogLevelName(3), "E");
  EXPECT_STREQ(tessel::tesselLogLevelName(9), "N");
  EXPECT_STREQ(tessel::tesselBaseName("a/b\\c/d.cpp"), "d.cpp");
  EXPECT_STREQ(tessel::tesselBaseName("a\\b.cpp"), "b.cpp");
}

TEST(TesselLogDefaultTest, PrintsTheDefaultLine) {
  const auto printer = ka::testing::HelperPath("tessel_log_printer");
  const auto shown = ka::testing::RunProgram({printer, "1", "3", "hello"});
  EXPECT_EQ(shown.exit_code, 0);
  // The 11 is the line of the log statement in the printer's source, so adding or removing lines
  // above it there breaks this check.
  EXPECT_EQ(shown.output, "[E] <tessel_log_printer.cpp:11::main> hello 42\n");
  const auto dropped = ka::testing::RunProgram({printer, "2", "1", "hello"});
  EXPECT_EQ(dropped.output, "");
}

TEST_F(TesselLogTest, SettersRaceWithLogging) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) {
        // Both thresholds, 1 and 3, let an error through, so the flipping drops no line.
        if (t == 0) tessel::setTesselLogLevel(i % 2 == 0 ? 1 : 3);
        if (t == 1) tessel::setTesselLogHandler(capture);
        TesselError("line %d", i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_GE(g_lines.size(), 1000u);
}

TEST(ThreadLockTest, OnceRunsOnceAndOthersWaitForIt) {
  static std::once_flag once;
  static std::atomic<int> runs{0};
  static std::atomic<bool> finished{false};
  std::vector<std::thread> threads;
  std::atomic<int> saw_unfinished{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      tessel::ThreadLock::ThreadOnce(&once, [] {
        runs++;
        // Keeps the callback running long enough that a thread returning early from ThreadOnce
        // would find finished still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished = true;
      });
      if (!finished) saw_unfinished++;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(saw_unfinished.load(), 0);
}

TEST(ThreadLockTest, IsReentrantAndExcludesOtherThreads) {
  tessel::ThreadLock lock;
  lock.initialize();
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        tessel::ScopedLock<tessel::ThreadLock> outer(&lock);
        // The same thread locks again while holding the lock; a non-recursive lock would hang
        // here.
        tessel::ScopedLock<tessel::ThreadLock> inner(&lock);
        // A plain int, so 4 × 1000 increments reach 4000 reliably only if the lock excludes the
        // other threads.
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 4000);
  // A null lock must be accepted both here and when the scope ends.
  tessel::ScopedLock<tessel::ThreadLock> none(nullptr);
}

}  // namespace
