/*
 * Checks LogImpl, the delegate that passes log lines on to sinks set by the host. Lines enter
 * through the macros; the routing asks LogImpl for its level and then calls its plain, level and
 * raw entry points, and a missing sink simply swallows the call. The sinks here capture local
 * variables by reference, so those variables must outlive the logging.
 */
#include "konfa/deps_impl/log_impl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "konfa/core/internal/util/log.h"

namespace konfa {
namespace {

class LogImplTest : public ::testing::Test {
 protected:
  void TearDown() override { SetLogDelegate({}); }
};

TEST_F(LogImplTest, FreshLogHasNoSinksAndPassesEveryLevel) {
  auto log = std::make_shared<LogImpl>();
  EXPECT_FALSE(log->GetLogSink());
  EXPECT_FALSE(log->GetLevelLogSink());
  EXPECT_FALSE(log->GetRawLogSink());
  // The level is read through the interface, which is the view the routing has of a delegate.
  ILog& as_interface = *log;
  EXPECT_EQ(as_interface.GetLogLevel(), 0);
  // Without sinks every call is accepted and goes nowhere.
  SetLogDelegate(log);
  KONFA_LOGT("trace %d", 1);
  KONFA_LOGE("error");
}

TEST_F(LogImplTest, EachSinkGetsEachLineOnceFromTheRouting) {
  auto log = std::make_shared<LogImpl>();
  std::vector<std::string> plain;
  std::vector<std::pair<int, std::string>> leveled;
  std::vector<std::string> raw;
  log->SetLogSink([&](const std::string& line) { plain.push_back(line); });
  log->SetLevelLogSink(
      [&](int level, const std::string& line) { leveled.emplace_back(level, line); });
  log->SetRawLogSink([&](int level, const std::string& file, int, const std::string& function,
                         const std::string& message) {
    raw.push_back(std::to_string(level) + " " + file + " " + function + " " + message);
  });
  SetLogDelegate(log);
  KONFA_LOGI("pulled %d items", 3);

  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(leveled.size(), 1u);
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(leveled[0].first, kLogInfo);
  // Both sinks get the identical line, so a host that sets both sees each message twice.
  EXPECT_EQ(leveled[0].second, plain[0]);
  EXPECT_NE(plain[0].find("[Konfa]->pulled 3 items\n"), std::string::npos) << plain[0];
  // The info level has the value 2. The raw message ends without the line feed that the plain line
  // has.
  EXPECT_EQ(raw[0], "2 log_impl_test.cpp TestBody [Konfa]->pulled 3 items");
}

TEST_F(LogImplTest, LevelFiltersBeforeTheSinks) {
  auto log = std::make_shared<LogImpl>();
  std::vector<int> levels;
  log->SetLevelLogSink([&](int level, const std::string&) { levels.push_back(level); });
  // The threshold is inclusive: info, at 2, is dropped, while warn still passes at 3.
  log->SetLogLevel(3);
  SetLogDelegate(log);
  KONFA_LOGT("t");
  KONFA_LOGD("d");
  KONFA_LOGI("i");
  KONFA_LOGW("w");
  KONFA_LOGE("e");
  EXPECT_EQ(levels, (std::vector<int>{kLogWarn, kLogError}));
}

TEST_F(LogImplTest, CopiesShareSinksAndLevel) {
  LogImpl original;
  int calls = 0;
  original.SetLevelLogSink([&](int, const std::string&) { ++calls; });
  original.SetLogLevel(4);
  LogImpl copy(original);
  LogImpl assigned;
  // Assignment is a separate path from the copy construction above, so both results go through the
  // same checks.
  assigned = original;
  for (LogImpl* log : {&copy, &assigned}) {
    ILog& as_interface = *log;
    EXPECT_EQ(as_interface.GetLogLevel(), 4);
    // LevelLog is called directly, with no delegate set, so the routing's level filter plays no
    // part here.
    as_interface.LevelLog(4, "line");
    EXPECT_FALSE(log->GetLogSink());
  }
  // One call through each of the two copies reaches the same counter, as the sink's captured
  // reference is copied along with it.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace konfa
