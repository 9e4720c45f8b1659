// The refresh manager: which sequences of records send "first loaded",
// "refreshed" or nothing, and listeners that change the list while they
// are being notified.
#include "assetra/core/local/assetra_res_refresh_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/local/assetra_res_refresh_listener.h"
#include "assetra/core/model/assetra_config_item.h"
#include "tests/assetra/core/instance_calls.h"
#include "tests/support/assetra_tessel_test_store.h"

namespace {

using assetra::testing::RefreshRecorder;
using Config = std::shared_ptr<AssetraConfigItem>;

// One notification: the change made to the previous record (a copy, or
// the same record changed in place), and whether a listener is registered.
struct Step {
  // Applied to the record left by the previous step, so changes add up along a sequence.
  std::function<void(AssetraConfigItem&)> change;
  bool inPlace = false;
  bool listening = true;
};

// Changes nothing, but unless the step is in place the manager still receives a new object with
// equal content.
void same(AssetraConfigItem&) {}

// An event reads "first:" or "refreshed:" followed by id@version. After the first event for an id,
// a change of version, close, fileExtra or either end of the application range sends "refreshed";
// a change of MD5, address, size or task id sends nothing.
TEST(AssetraResRefreshManagerTest, SendsFirstLoadedAndRefreshedOnlyForComparedChanges) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    const char* events;
  } cases[] = {
      {"an empty MD5 is neither sent nor remembered",
       {{[](AssetraConfigItem& c) { c.md5.clear(); }}, {[](AssetraConfigItem& c) { c.md5 = "m"; }}},
       "first:r@3"},
      {"nothing is remembered without a listener",
       {{same, false, false}, {same}},
       "first:r@3"},
      {"one record twice", {{same}, {same}}, "first:r@3"},
      {"version 3 then 4",
       {{same}, {[](AssetraConfigItem& c) { c.version = 4; }}},
       "first:r@3 refreshed:r@4"},
      {"only the MD5, address, size or task id changed",
       {{same},
        {[](AssetraConfigItem& c) { c.md5 = "other"; }},
        {[](AssetraConfigItem& c) { c.downloadUrl = "https://cdn.test/other.zip"; }},
        {[](AssetraConfigItem& c) {
          // Both fields change in one step because neither may cause an event; if one did, the row
          // would end with a "refreshed".
          c.size = 99;
          c.taskId = "t";
        }}},
       "first:r@3"},
      {"close switched, then file extra data changed",
       {{same},
        {[](AssetraConfigItem& c) { c.close = 1; }},
        {[](AssetraConfigItem& c) { c.fileExtra = "x"; }}},
       "first:r@3 refreshed:r@3 refreshed:r@3"},
      {"application-version range changed at either end",
       {{same},
        {[](AssetraConfigItem& c) { c.appMinVer = "1.0"; }},
        {[](AssetraConfigItem& c) { c.appMaxVer = "9.0"; }}},
       "first:r@3 refreshed:r@3 refreshed:r@3"},
      {"a record changed in place still counts as changed",
       {{same},
        {[](AssetraConfigItem& c) { c.version = 4; }, true},
        {[](AssetraConfigItem& c) { c.fileExtra = "y"; }, true},
        {same, true}},
       "first:r@3 refreshed:r@4 refreshed:r@4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new manager for each row, since what it remembers about "r" would otherwise turn the next
    // row's "first" into nothing or "refreshed".
    AssetraResRefreshManager manager;
    auto listener = std::make_shared<RefreshRecorder>();
    Config current = assetra::testing::TestConfigRecord("r", 3);
    for (const Step& step : c.steps) {
      // With a copy, the record given earlier keeps its old values. In place, the earlier pointer
      // shows the new values too, so the manager can notice the change only if it remembers the
      // values apart from the record.
      if (!step.inPlace) current = std::make_shared<AssetraConfigItem>(*current);
      step.change(*current);
      if (step.listening) {
        // Repeating this at every listening step is harmless, because a listener is kept once. The
        // removal below may likewise meet a listener that was never added.
        manager.addResRefreshListener(listener);
      } else {
        manager.removeResRefreshListener(listener);
      }
      manager.notifyWithConfig(current);
    }
    EXPECT_EQ(listener->Events(), c.events);
  }
}

TEST(AssetraResRefreshManagerTest, ListenersGetTheRecordItselfOnceEachInOrder) {
  AssetraResRefreshManager manager;
  auto first = std::make_shared<RefreshRecorder>();
  auto second = std::make_shared<RefreshRecorder>();
  manager.addResRefreshListener(first);
  manager.addResRefreshListener(second);
  manager.addResRefreshListener(first);  // kept once
  manager.addResRefreshListener(nullptr);
  manager.removeResRefreshListener(std::make_shared<RefreshRecorder>());  // never added
  manager.removeResRefreshListener(nullptr);

  std::vector<std::string> order;
  first->onFirst = [&] { order.push_back("first"); };
  second->onFirst = [&] { order.push_back("second"); };
  Config config = assetra::testing::TestConfigRecord("r", 1);
  manager.notifyWithConfig(config);
  // A null record reaches no listener: the order below still has just two entries.
  manager.notifyWithConfig(nullptr);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(first->Events(), "first:r@1");
  EXPECT_EQ(first->LastModel(), config) << "the record given, not a copy";

  manager.removeResRefreshListener(first);
  // Needs a new id. Sending "r" at version 1 again would be silent for both listeners and could
  // not show that only the first was removed.
  manager.notifyWithConfig(assetra::testing::TestConfigRecord("s", 1));
  EXPECT_EQ(first->Events(), "first:r@1");
  EXPECT_EQ(second->Events(), "first:r@1 first:s@1");
}

TEST(AssetraResRefreshManagerTest, AListenerMayChangeTheListInsideANotification) {
  AssetraResRefreshManager manager;
  auto leaving = std::make_shared<RefreshRecorder>();
  auto joining = std::make_shared<RefreshRecorder>();
  // The hook calls back into the manager during a notification, so the manager must not hold a
  // non-recursive lock while it calls listeners. The lambda captures by reference, so the recorder
  // does not own itself through its hook.
  leaving->onFirst = [&] {
    manager.removeResRefreshListener(leaving);
    manager.addResRefreshListener(joining);
  };
  manager.addResRefreshListener(leaving);
  manager.notifyWithConfig(assetra::testing::TestConfigRecord("a", 1));
  EXPECT_EQ(leaving->Events(), "first:a@1");
  EXPECT_EQ(joining->Events(), "") << "the running notification keeps its copy of the list";
  // Another id again, so that the joined listener gets a "first" event and the removed one would
  // have shown it as well.
  manager.notifyWithConfig(assetra::testing::TestConfigRecord("b", 1));
  EXPECT_EQ(leaving->Events(), "first:a@1");
  EXPECT_EQ(joining->Events(), "first:b@1");
}

TEST(AssetraResRefreshManagerTest, ConcurrentNotificationsAndRegistrations) {
  AssetraResRefreshManager manager;
  // Registered before the threads start and never removed, so there is a listener at each thread's
  // first notification, whatever the passing ones do.
  auto steady = std::make_shared<RefreshRecorder>();
  manager.addResRefreshListener(steady);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      auto passing = std::make_shared<RefreshRecorder>();
      for (int i = 0; i < 200; ++i) {
        manager.addResRefreshListener(passing);
        // Each thread has its own id, so no other thread changes what is remembered for it. The
        // versions run 0 to 6 and start over, so each call differs from the one before.
        manager.notifyWithConfig(
            assetra::testing::TestConfigRecord("r" + std::to_string(t), i % 7));
        manager.removeResRefreshListener(passing);
      }
    });
  }
  // The events are read only after the join, when no thread can add to them.
  for (std::thread& thread : threads) thread.join();
  // Each thread's id: first loaded once, then every version change.
  for (int t = 0; t < 4; ++t) {
    // The first call of a thread has i = 0, hence version 0. Thread 2 must have left "first:r2@0";
    // the refreshed events that follow are not counted.
    EXPECT_NE(steady->Events().find("first:r" + std::to_string(t) + "@0"), std::string::npos);
  }
}

}  // namespace
