#include "konfa/core/internal/net/network_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "konfa/core/internal/util/log.h"
#include "platform/stop_event.h"
#include "tests/support/capture_log.h"
#include "tests/support/event_counter.h"

namespace konfa {
namespace {

using ka::testing::EventCounter;

// Reports a baseline and a fixed list of changes on the monitor thread,
// then waits for the stop event as a real source does.
class ScriptedSource : public platform::ConnectivitySource {
 public:
  ScriptedSource(uint32_t baseline, std::vector<uint32_t> reports, EventCounter* delivered,
                 EventCounter* destroyed, std::string failure)
      : baseline_(baseline),
        reports_(std::move(reports)),
        delivered_(delivered),
        destroyed_(destroyed),
        failure_(std::move(failure)) {}
  ~ScriptedSource() override {
    if (destroyed_) destroyed_->Add();
  }

  bool Watch(const platform::StopEvent& stop, platform::ConnectivityObserver& observer,
             std::string* error) override {
    observer.OnConnectivityBaseline(baseline_);
    for (uint32_t flags : reports_) observer.OnConnectivityChanged(flags);
    delivered_->Add();
    if (!failure_.empty()) {
      *error = failure_;
      return false;
    }
    stop.Wait();
    return stop.IsSet();
  }

 private:
  const uint32_t baseline_;
  const std::vector<uint32_t> reports_;
  EventCounter* const delivered_;
  EventCounter* const destroyed_;
  const std::string failure_;
};

// A capturing log that also counts its lines, so a test can wait for one.
class CountingLog : public testing::CaptureLog {
 public:
  void RawLog(int level, const std::string& file, int line, const std::string& function,
              const std::string& message) override {
    CaptureLog::RawLog(level, file, line, function, message);
    lines.Add();
  }
  EventCounter lines;
};

class NetworkMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogDelegate(log_); }
  void TearDown() override { SetLogDelegate({}); }

  NetworkMonitor::SourceFactory Script(std::vector<uint32_t> reports, uint32_t baseline = 0,
                                       std::string failure = "") {
    return [=, this] {
      made_.Add();
      return std::make_unique<ScriptedSource>(baseline, reports, &delivered_, &destroyed_,
                                              failure);
    };
  }

  std::vector<testing::CaptureLog::Raw> LinesOf(const std::string& function) const {
    std::vector<testing::CaptureLog::Raw> found;
    for (const auto& raw : log_->RawLines()) {
      if (raw.function == function) found.push_back(raw);
    }
    return found;
  }

  bool WaitForLineOf(const std::string& function) const {
    while (true) {
      const int seen = log_->lines.Count();
      if (!LinesOf(function).empty()) return true;
      if (!log_->lines.WaitFor(seen + 1)) return false;
    }
  }

  std::shared_ptr<CountingLog> log_ = std::make_shared<CountingLog>();
  EventCounter made_;
  EventCounter delivered_;
  EventCounter destroyed_;
};

TEST_F(NetworkMonitorTest, CallsBackOnEachRegainOfInternetAccess) {
  const struct {
    uint32_t baseline;
    std::vector<uint32_t> reports;
    int callbacks;
    const char* why;
  } kCases[] = {
      {0, {0x40, 0x440, 0x0, 0x40}, 2, "first report with internet, then again after a loss"},
      {0, {0x1 | 0x2}, 0, "no traffic on both families is not internet"},
      {0, {0x20, 0x10, 0x200, 0x100}, 0, "local network and subnet are not internet"},
      {0, {0x400, 0x100, 0x400}, 2, "IPv6 internet alone counts"},
      {0, {0x40, 0x440, 0x400, 0x40}, 1, "a family change while online is no regain"},
      {0x40, {}, 0, "the baseline is not a report"},
      {0x40, {0x440}, 1, "the first report with internet counts, whatever the baseline was"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const int delivered_before = delivered_.Count();
    EventCounter callbacks;
    {
      NetworkMonitor monitor(Script(c.reports, c.baseline));
      monitor.SetNetworkChangedCallback([&] { callbacks.Add(); });
      monitor.Start();
      ASSERT_TRUE(delivered_.WaitFor(delivered_before + 1));
      EXPECT_TRUE(monitor.IsRunning());
    }
    EXPECT_EQ(callbacks.Count(), c.callbacks);
  }
}

TEST_F(NetworkMonitorTest, LogsEveryReportWithItsWords) {
  const struct {
    uint32_t flags;
    const char* text;
  } kCases[] = {
      {0x3, "Network connectivity changed: 3 (IPv4 NoTraffic IPv6 NoTraffic )"},
      {0x0, "Network connectivity changed: 0 (Disconnected)"},
      {0x40, "Network connectivity changed: 64 (IPv4 Internet )"},
      {0x773,
       "Network connectivity changed: 1907 (IPv4 Internet IPv4 Local IPv4 Subnet IPv4 NoTraffic "
       "IPv6 Internet IPv6 Local IPv6 Subnet IPv6 NoTraffic )"},
      {0x8, "Network connectivity changed: 8 ()"},
  };
  std::vector<uint32_t> reports;
  for (const auto& c : kCases) reports.push_back(c.flags);
  NetworkMonitor monitor(Script(reports, 0x3));
  monitor.Start();
  ASSERT_TRUE(delivered_.WaitFor(1));
  monitor.Stop();

  const auto lines = LinesOf("ConnectivityChanged");
  ASSERT_EQ(lines.size(), std::size(kCases)) << log_->Text();
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].level, kLogInfo);
    EXPECT_EQ(lines[i].message, std::string("[Konfa]->") + kCases[i].text);
  }
}

TEST_F(NetworkMonitorTest, StartsOnceAndRestartsOnlyAfterStop) {
  NetworkMonitor monitor(Script({}));
  monitor.Start();
  monitor.Start();
  ASSERT_TRUE(delivered_.WaitFor(1));
  EXPECT_EQ(made_.Count(), 1);

  monitor.Stop();
  EXPECT_FALSE(monitor.IsRunning());
  EXPECT_EQ(destroyed_.Count(), 1) << "Stop waits for the thread and its source";
  monitor.Stop();

  monitor.Start();
  ASSERT_TRUE(delivered_.WaitFor(2));
  EXPECT_EQ(made_.Count(), 2);
}

// A stop the thread missed would leave Stop waiting for it: Stop runs on a
// thread of its own, and the test waits for it with a bound.
TEST_F(NetworkMonitorTest, StopRightAfterStartIsNotMissed) {
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    auto monitor = std::make_shared<NetworkMonitor>(Script({0x40}));
    monitor->Start();
    auto stopped = std::make_shared<EventCounter>();
    std::thread([monitor, stopped] {
      monitor->Stop();
      stopped->Add();
    }).detach();
    ASSERT_TRUE(stopped->WaitFor(1, std::chrono::seconds(20))) << "the monitor thread missed the stop";
    EXPECT_FALSE(monitor->IsRunning());
    EXPECT_EQ(destroyed_.Count(), made_.Count()) << "a source outlived its thread";
  }
}

TEST_F(NetworkMonitorTest, FailureEndsOnlyTheThreadAndIsNotRestarted) {
  const struct {
    NetworkMonitor::SourceFactory factory;
    const char* line;
  } kCases[] = {
      {Script({}, 0, "netlink socket failed: Permission denied"),
       "[Konfa]->netlink socket failed: Permission denied"},
      {[] { return std::unique_ptr<platform::ConnectivitySource>(); },
       "[Konfa]->no connectivity source"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    log_->Clear();
    NetworkMonitor monitor(c.factory);
    monitor.Start();
    ASSERT_TRUE(WaitForLineOf("networkMonitorThread"));
    const auto lines = LinesOf("networkMonitorThread");
    ASSERT_EQ(lines.size(), 1u) << log_->Text();
    EXPECT_EQ(lines[0].level, kLogError);
    EXPECT_EQ(lines[0].message, c.line);

    const int made = made_.Count();
    monitor.Start();
    EXPECT_TRUE(monitor.IsRunning());
    EXPECT_EQ(made_.Count(), made) << "a failed monitor is not restarted";
    monitor.Stop();
    EXPECT_FALSE(monitor.IsRunning());
  }
}

TEST_F(NetworkMonitorTest, ThrowingCallbackIsLoggedAndTheMonitorGoesOn) {
  EventCounter callbacks;
  NetworkMonitor monitor(Script({0x40, 0x0, 0x40}));
  monitor.SetNetworkChangedCallback([&] {
    callbacks.Add();
    if (callbacks.Count() == 1) throw std::runtime_error("pull refused");
  });
  monitor.Start();
  ASSERT_TRUE(delivered_.WaitFor(1));
  EXPECT_EQ(callbacks.Count(), 2);
  EXPECT_TRUE(log_->Contains("network changed callback failed: pull refused"));
}

TEST_F(NetworkMonitorTest, MayBeDestroyedFromItsOwnCallback) {
  auto monitor = std::make_unique<NetworkMonitor>(Script({0x40, 0x0, 0x40}));
  EventCounter callbacks;
  monitor->SetNetworkChangedCallback([&] {
    callbacks.Add();
    monitor.reset();
  });
  monitor->Start();
  ASSERT_TRUE(destroyed_.WaitFor(1)) << "the detached thread ends by itself";
  EXPECT_EQ(callbacks.Count(), 1) << "no callback once the monitor is gone";
  EXPECT_EQ(monitor, nullptr);
}

}  // namespace
}  // namespace konfa
