/*
 * Sends lines through the KONFA_LOG macros and checks what one process-wide delegate receives at
 * its three entry points: the plain line, the line with its level, and the raw parts. The routing
 * tests install a delegate with SetLogDelegate, log, and then look at what a CaptureLog or a mock
 * was given. The delegate is held weakly, so a test must keep its own shared_ptr for as long as it
 * expects lines. Other tests check the helpers for formatting, time and file names directly.
 */
#include "konfa/core/internal/util/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "tests/support/capture_log.h"
#include "tests/support/konfa_mocks.h"

namespace konfa {
namespace {

using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;

class LogRoutingTest : public ::testing::Test {
 protected:
  // The delegate is global, so it is detached even when an assertion leaves the test body early;
  // the next test would otherwise inherit it.
  void TearDown() override { SetLogDelegate({}); }
};

TEST_F(LogRoutingTest, LineHasHeadTagAndLineFeed) {
  auto log = std::make_shared<testing::CaptureLog>();
  SetLogDelegate(log);
  // The std::string goes to %s without c_str(), so the expected text needs a logger that accepts
  // string objects as arguments.
  KONFA_LOGW("pulled %d items for %s", 3, std::string("user"));

  const auto lines = log->Lines();
  ASSERT_EQ(lines.size(), 1u);
  // regex_match must cover the whole line, so a missing line feed or a stray character fails. The
  // hour runs from 01 to 12, and the seconds may read 60 for a leap second.
  const std::regex shape(
      R"(\[WARN\] tid:\d+ \d{4}-\d\d-\d\d (0[1-9]|1[0-2]):[0-5]\d:[0-6]\d (AM|PM) )"
      R"(log_test\.cpp\(\d+\)::TestBody \[Konfa\]->pulled 3 items for user\n)");
  EXPECT_TRUE(std::regex_match(lines[0], shape)) << lines[0];

  const auto raw = log->RawLines();
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].level, kLogWarn);
  EXPECT_EQ(raw[0].file, "log_test.cpp");
  EXPECT_EQ(raw[0].function, "TestBody");
  // The raw message keeps the tag but has neither the head nor the line feed of the full line.
  EXPECT_EQ(raw[0].message, "[Konfa]->pulled 3 items for user");
}

TEST_F(LogRoutingTest, MessageWithoutArgumentsIsWrittenUnformatted) {
  auto log = std::make_shared<testing::CaptureLog>();
  SetLogDelegate(log);
  // With no arguments the text must not be used as a format: %d and %s would read arguments that
  // do not exist, and %n would write through one.
  KONFA_LOGI("100%d done %s %n");
  ASSERT_EQ(log->RawLines().size(), 1u);
  EXPECT_EQ(log->RawLines()[0].message, "[Konfa]->100%d done %s %n");
}

TEST_F(LogRoutingTest, SinksAreCalledInOrderWithTheSameLine) {
  auto log = std::make_shared<NiceMock<testing::MockLog>>();
  ON_CALL(*log, GetLogLevel()).WillByDefault(Return(0));
  std::string seen;
  {
    // The sequence fixes the order plain, level, raw. The first line is kept for comparison
    // because its time and thread id cannot be predicted.
    InSequence order;
    EXPECT_CALL(*log, Log(_)).WillOnce([&](const std::string& line) { seen = line; });
    EXPECT_CALL(*log, LevelLog(kLogError, _)).WillOnce([&](int, const std::string& line) {
      EXPECT_EQ(line, seen);
    });
    EXPECT_CALL(*log, RawLog(kLogError, "log_test.cpp", _, "TestBody", "[Konfa]->x=7"));
  }
  SetLogDelegate(log);
  KONFA_LOGE("x=%d", 7);
}

TEST_F(LogRoutingTest, LevelFilterRunsBeforeFormatting) {
  auto log = std::make_shared<NiceMock<testing::MockLog>>();
  // The delegate's own level still passes: at kLogInfo the debug line is dropped and the info line
  // is kept, which gives the single Log call expected below.
  ON_CALL(*log, GetLogLevel()).WillByDefault(Return(kLogInfo));
  EXPECT_CALL(*log, Log(_)).Times(1);
  SetLogDelegate(log);
  // "%n" stores how much was formatted so far: it shows whether the
  // formatting ran at all.
  int dropped_formatted = -1;
  int kept_formatted = -1;
  KONFA_LOGD("dropped%n", &dropped_formatted);
  KONFA_LOGI("kept%n", &kept_formatted);
  EXPECT_EQ(dropped_formatted, -1) << "a line below the delegate's level was formatted";
  // "kept" is 4 characters when %n is reached. The tag is not counted, so the message is formatted
  // on its own.
  EXPECT_EQ(kept_formatted, 4);
  // A delegate at level 5 or more, or an out-of-range level, writes nothing.
  auto silent = std::make_shared<NiceMock<testing::MockLog>>();
  ON_CALL(*silent, GetLogLevel()).WillByDefault(Return(5));
  EXPECT_CALL(*silent, Log(_)).Times(0);
  SetLogDelegate(silent);
  KONFA_LOGE("never");
  // Level 7 is above the delegate's 5, so comparing the two would let it through; it takes a
  // separate range check to stop it.
  LogPrint(7, "f.cpp", 1, "fn", "level seven");
}

TEST_F(LogRoutingTest, LastDelegateWinsAndIsHeldWeakly) {
  auto first = std::make_shared<testing::CaptureLog>();
  auto second = std::make_shared<testing::CaptureLog>();
  SetLogDelegate(first);
  SetLogDelegate(second);
  KONFA_LOGI("one");
  EXPECT_TRUE(first->Lines().empty());
  EXPECT_EQ(second->Lines().size(), 1u);

  std::weak_ptr<testing::CaptureLog> watcher = second;
  // This drops the only strong reference the test has, so an expired watcher proves that the
  // delegate added none.
  second.reset();
  EXPECT_TRUE(watcher.expired()) << "the delegate must not keep its log alive";
  KONFA_LOGI("nobody hears this");  // must not fail
  EXPECT_TRUE(GetLogDelegate().expired());
}

TEST_F(LogRoutingTest, StringFormatMeasuresExactly) {
  // The result is 1002 characters long, so a short fixed buffer would cut it.
  EXPECT_EQ(StringFormat("%s-%d", std::string(1000, 'a'), 5), std::string(1000, 'a') + "-5");
  EXPECT_EQ(StringFormat("%s", std::string()), "");
  EXPECT_EQ(StringFormat("%u/%lu", 4u, 9ul), "4/9");
}

// Lines written while the delegate is replaced go whole to one log or the
// other, and a log released meanwhile is never touched.
TEST_F(LogRoutingTest, DelegateCanBeReplacedWhileOtherThreadsLog) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&stop, t] {
      while (!stop.load()) KONFA_LOGI("writer %d line %s", t, std::string("x"));
    });
  }
  // Holds at most two logs between rounds, so 198 of the 200 are released here while writers may
  // still be using them.
  std::vector<std::shared_ptr<testing::CaptureLog>> logs;
  for (int i = 0; i < 200; ++i) {
    auto log = std::make_shared<testing::CaptureLog>();
    SetLogDelegate(log);
    logs.push_back(log);
    if (logs.size() > 2) logs.erase(logs.begin());  // released while in use
  }
  stop = true;
  // The writers must have ended before the lines are read, or a log could still grow during the
  // checks.
  for (auto& w : writers) w.join();
  for (const auto& log : logs) {
    for (const std::string& line : log->Lines()) {
      EXPECT_NE(line.find("[Konfa]->writer "), std::string::npos) << line;
      EXPECT_EQ(line.back(), '\n');
    }
  }
}

TEST(LogTimeTest, HasTwelveHourShape) {
  const std::string text = GetLogTime();
  // 10 characters of date, 8 of time, 2 for AM or PM and 2 spaces make 22.
  EXPECT_EQ(text.size(), 22u) << text;
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (AM|PM))")))
      << text;
}

TEST(SourceBaseNameTest, StripsBothSeparators) {
  EXPECT_STREQ(SourceBaseName("a/b/c.cpp"), "c.cpp");
  EXPECT_STREQ(SourceBaseName("C:\\src\\x\\d.cpp"), "d.cpp");
  // The last separator of either kind counts: the slash comes after the backslash, so the name
  // starts behind the slash.
  EXPECT_STREQ(SourceBaseName("mixed\\dir/e.cpp"), "e.cpp");
  EXPECT_STREQ(SourceBaseName("plain.cpp"), "plain.cpp");
}

}  // namespace
}  // namespace konfa
