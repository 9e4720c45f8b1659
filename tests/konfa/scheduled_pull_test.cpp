#include "konfa/scheduled_pull.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <stdexcept>
#include <string>

#include "konfa/core/internal/util/log.h"
#include "tests/support/capture_log.h"
#include "tests/support/event_counter.h"

namespace konfa {
namespace {

using ka::testing::EventCounter;
using std::chrono::steady_clock;

int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class ScheduledPullTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogDelegate(log_); }
  void TearDown() override { SetLogDelegate({}); }

  std::shared_ptr<testing::CaptureLog> log_ = std::make_shared<testing::CaptureLog>();
  EventCounter pulls_;
};

TEST_F(ScheduledPullTest, PullsEachIntervalAndLogsTheTimestamp) {
  std::vector<steady_clock::time_point> times;
  ScheduledPull schedule;
  schedule.SetPull([&] {
    times.push_back(steady_clock::now());
    pulls_.Add();
    if (times.size() == 1) throw std::runtime_error("core refused");
  });
  const int64_t unix_before = UnixNow();
  const auto started = steady_clock::now();
  ASSERT_TRUE(schedule.Start(1));
  EXPECT_TRUE(schedule.IsRunning());
  ASSERT_TRUE(pulls_.WaitFor(2)) << "a throwing pull does not end the loop";
  schedule.Stop();
  EXPECT_FALSE(schedule.IsRunning());
  const int64_t unix_after = UnixNow();

  ASSERT_GE(times.size(), 2u);
  EXPECT_GE(times[0] - started, std::chrono::seconds(1)) << "the first pull waits one interval";
  EXPECT_GE(times[1] - times[0], std::chrono::seconds(1));
  EXPECT_TRUE(log_->Contains("scheduled pull failed: core refused")) << log_->Text();

  int stamps = 0;
  for (const auto& raw : log_->RawLines()) {
    const std::string prefix = "[Konfa]->schedule pull timestamp:";
    if (raw.message.rfind(prefix, 0) != 0) continue;
    ++stamps;
    EXPECT_EQ(raw.level, kLogInfo);
    EXPECT_EQ(raw.function, "operator ()");
    const std::string digits = raw.message.substr(prefix.size());
    ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << raw.message;
    const int64_t stamp = std::stoll(digits);
    EXPECT_GE(stamp, unix_before);
    EXPECT_LE(stamp, unix_after);
  }
  EXPECT_EQ(stamps, static_cast<int>(times.size()));
}

TEST_F(ScheduledPullTest, StopAndRestartEndALongWaitAtOnce) {
  ScheduledPull schedule;
  schedule.SetPull([&] { pulls_.Add(); });
  ASSERT_TRUE(schedule.Start(3600));
  const auto before = steady_clock::now();
  schedule.Stop();
  EXPECT_LT(steady_clock::now() - before, std::chrono::seconds(30));
  EXPECT_FALSE(schedule.IsRunning());

  // A restart replaces an hour's wait with the new interval.
  ASSERT_TRUE(schedule.Start(3600));
  ASSERT_TRUE(schedule.Start(1));
  ASSERT_TRUE(pulls_.WaitFor(1));
  // Destroyed mid-wait: the destructor stops and joins.
}

TEST_F(ScheduledPullTest, RefusesIntervalsNotAboveZero) {
  ScheduledPull schedule;
  schedule.SetPull([&] { pulls_.Add(); });
  for (int32_t seconds : {0, -1, INT_MIN}) {
    SCOPED_TRACE(seconds);
    log_->Clear();
    EXPECT_FALSE(schedule.Start(seconds));
    EXPECT_FALSE(schedule.IsRunning());
    const auto lines = log_->RawLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, kLogWarn);
    EXPECT_NE(lines[0].message.find(std::to_string(seconds)), std::string::npos);
  }
  // A running loop is left as it is and keeps pulling.
  ASSERT_TRUE(schedule.Start(1));
  EXPECT_FALSE(schedule.Start(0));
  EXPECT_TRUE(schedule.IsRunning());
  EXPECT_TRUE(pulls_.WaitFor(1));
}

// Tells when the last copy of the pull function (and so the loop's block)
// is gone.
struct Tracker {
  explicit Tracker(EventCounter* gone) : gone(gone) {}
  ~Tracker() { gone->Add(); }
  EventCounter* gone;
};

TEST_F(ScheduledPullTest, MayBeDestroyedFromItsOwnPull) {
  EventCounter gone;
  std::unique_ptr<ScheduledPull> schedule;
  {
    auto tracker = std::make_shared<Tracker>(&gone);
    schedule = std::make_unique<ScheduledPull>();
    schedule->SetPull([&, tracker] {
      pulls_.Add();
      schedule.reset();
    });
  }
  ASSERT_TRUE(schedule->Start(1));
  ASSERT_TRUE(gone.WaitFor(1)) << "the detached loop ends and frees its block";
  EXPECT_EQ(pulls_.Count(), 1);
  EXPECT_EQ(schedule, nullptr);
}

}  // namespace
}  // namespace konfa
