#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "konfa/core/create_konfa.h"
#include "konfa/core/internal/data/konfa_data_decode.h"
#include "konfa/core/internal/konfa.h"
#include "konfa/core/internal/util/counted_thread.h"
#include "tests/support/event_counter.h"
#include "tests/support/fake_network.h"
#include "tests/support/init_listener.h"
#include "tests/support/memory_kv_storage.h"
#include "tests/support/per_user_answers.h"
#include "tests/support/pull_outcomes.h"
#include "tests/support/pull_response.h"
#include "tests/support/service_double.h"
#include "tests/support/watchdog.h"

namespace konfa {
namespace {

using ka::testing::EventCounter;
using ka::testing::Watchdog;
using testing::InitListener;
using std::chrono::seconds;

// Every test here holds a watchdog: a deadlock ends the program at once.
constexpr seconds kHangLimit(120);
// A callback that waits for another thread gives up after this and fails.
constexpr seconds kWaitLimit(20);

// Answers every pull on a thread of its own with the request user's items:
// "<user>.k1" = "<user>-value", "who" = "<user>" and, when `extra` > 0,
// "<user>.x<i>" for i < `extra`.
testing::FakeNetwork::Script AnswerUser(const testing::ServiceDouble& service, int extra = 0) {
  return testing::AnswerEachUser(
      service, "-value", /*later=*/true,
      [extra](const std::string& user, testing::TestResponse* reply) {
        reply->items.push_back({"who", user});
        for (int i = 0; i < extra; ++i) {
          reply->items.push_back({user + ".x" + std::to_string(i), "x"});
        }
      });
}

// A data-change listener whose additions run a hook (on the thread that
// applied the response).
class AddListener : public IDataChangeListener {
 public:
  explicit AddListener(std::function<void(const std::string&)> on_add)
      : on_add_(std::move(on_add)) {}
  void OnDataAdd(std::string key, KonfaData) override { on_add_(key); }
  void OnDataChange(std::string key, KonfaData, KonfaData) override { on_add_(key); }
  void OnDataDelete(std::string) override {}
  void OnBizDataUpdate(const std::string&) override {}
  void OnAllDataUpdated() override {}

 private:
  const std::function<void(const std::string&)> on_add_;
};

class KonfaConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!service_.Available()) GTEST_SKIP() << "the build was given a real service key";
    config_.app_id = "a";
    config_.app_key = "k";
    config_.user_id = "u0";
    config_.logic_environment = "e";
    injector_.network = network_;
    injector_.kv_factory = factory_;
    core_ = CreateKonfa(config_, injector_);
  }
  void TearDown() override {
    if (core_) core_->Destroy();
    network_->JoinThreads();
    EXPECT_TRUE(WaitForCountedThreads(30000));
  }

  std::shared_ptr<testing::MemoryKVStorage> StoreOf(const std::string& user) {
    KonfaConfig identity = config_;
    identity.user_id = user;
    return factory_->Store(GenerateStorageId(identity));
  }

  testing::ServiceDouble service_;
  std::shared_ptr<testing::FakeNetwork> network_ = std::make_shared<testing::FakeNetwork>();
  std::shared_ptr<testing::MemoryKVStorageFactory> factory_ =
      std::make_shared<testing::MemoryKVStorageFactory>();
  KonfaConfig config_;
  DependencyInjector injector_;
  std::shared_ptr<IKonfa> core_;
};

// Pulls and reads on several threads while the user switches back and
// forth and answers arrive on the network's threads: every pull ends
// once, and no user's item reaches another user's store or cache. Every
// answer also writes "who", a key all users share, so an answer applied
// to the wrong user's data shows in any single read of all items.
TEST_F(KonfaConcurrencyTest, PullsReadsAndSwitchesNeverMixUsers) {
  Watchdog watchdog(kHangLimit, "pulls, reads and switches");
  network_->SetScript(AnswerUser(service_));
  ASSERT_TRUE(core_->Init());

  constexpr int kPullers = 3;
  constexpr int kPulls = 25;
  auto outcomes = std::make_shared<testing::PullOutcomes>();
  std::atomic<bool> stop{false};
  std::atomic<int> reads_with_who{0};
  std::atomic<int> mixed_reads{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < kPullers; ++p) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPulls; ++i) ASSERT_TRUE(core_->RequestFullRemoteData(outcomes));
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!stop) {
        const KonfaDataMap items = core_->GetKonfaAllDataMap();
        const auto who = items.find("who");
        if (who == items.end()) continue;
        ++reads_with_who;
        // One user's data at a time: each "<user>.k1" beside "who" names
        // the same user, with that user's value.
        for (const auto& [key, item] : items) {
          if (key == "who") continue;
          const std::string user = key.substr(0, key.find('.'));
          if (user != who->second->config_value || item->config_value != user + "-value") {
            ++mixed_reads;
          }
        }
      }
    });
  }
  std::thread switcher([&] {
    for (int i = 0; i < 12; ++i) {
      core_->SwitchUserId("u" + std::to_string(i % 3), [](int code) { EXPECT_EQ(code, 0); });
    }
  });
  switcher.join();
  for (int p = 0; p < kPullers; ++p) threads[p].join();
  ASSERT_TRUE(outcomes->WaitFor(kPullers * kPulls));
  // The last user's answers are in: the readers see them at least once.
  auto last = std::make_shared<testing::PullOutcomes>();
  ASSERT_TRUE(core_->RequestFullRemoteData(last));
  ASSERT_TRUE(last->WaitFor(1));
  const int seen = reads_with_who;
  while (reads_with_who < seen + 4) std::this_thread::yield();
  stop = true;
  for (size_t t = kPullers; t < threads.size(); ++t) threads[t].join();
  network_->JoinThreads();

  EXPECT_EQ(outcomes->Outcomes().size(), static_cast<size_t>(kPullers * kPulls));
  for (int code : outcomes->Codes()) EXPECT_TRUE(code == 0 || code == 103) << code;
  EXPECT_EQ(mixed_reads, 0);
  for (int u = 0; u < 3; ++u) {
    const std::string user = "u" + std::to_string(u);
    const auto store = StoreOf(user);
    for (const auto& [key, text] : store->Contents()) {
      if (key == kKonfaRequestContextKey) {
        EXPECT_EQ(text, user + "-ctx");
      } else if (key == "who") {
        KonfaData who(key);
        ASSERT_TRUE(DecodeKonfaDataFromConfig(store->objectForKey(key), who));
        EXPECT_EQ(who.config_value, user);
      } else {
        EXPECT_EQ(key, user + ".k1");
      }
    }
  }
  const std::string user = "u" + std::to_string(11 % 3);
  const KonfaDataMap items = core_->GetKonfaAllDataMap();
  ASSERT_EQ(items.count("who"), 1u);
  EXPECT_EQ(items.at("who")->config_value, user);
  for (const auto& [key, item] : items) EXPECT_TRUE(key == "who" || key == user + ".k1") << key;
}

// Two host threads switch user and environment while data-change
// listeners on the network's threads switch too and pull callbacks and
// load reports come on every thread. Host threads hold a lock of their own
// (the probe) around each call into the client, and every callback takes
// it (and lets it go before calling in): were a callback ever called under
// a lock of the client, the thread sanitizer would see that lock and the
// probe taken in both orders.
TEST_F(KonfaConcurrencyTest, SwitchesFromListenersAndHostThreadsNeverDeadlock) {
  Watchdog watchdog(kHangLimit, "switches from listeners and host threads");
  network_->SetScript(AnswerUser(service_));
  std::recursive_mutex probe;
  std::atomic<int> listener_switches{0};
  std::atomic<int> switch_callbacks{0};
  auto init_listener = std::make_shared<InitListener>([&](int, size_t) {
    std::lock_guard<std::recursive_mutex> lock(probe);
  });
  core_->AddLocalDataInitListener(init_listener);
  ASSERT_TRUE(core_->Init());
  AddListener switching([&](const std::string& key) {
    { std::lock_guard<std::recursive_mutex> lock(probe); }
    if (key != "who" || listener_switches.fetch_add(1) >= 20) return;
    const std::string user = "n" + std::to_string(listener_switches % 3);
    core_->SwitchUserId(user, [&](int code) {
      EXPECT_EQ(code, 0);
      ++switch_callbacks;
    });
    core_->RequestFullRemoteData(std::make_shared<testing::PullOutcomes>());
  });
  core_->AddDataChangeListener(&switching);

  auto outcomes = std::make_shared<testing::PullOutcomes>();
  outcomes->SetHook([&](const testing::PullOutcomes::Outcome& outcome) {
    std::lock_guard<std::recursive_mutex> lock(probe);
    EXPECT_TRUE(outcome.code == 0 || outcome.code == 102 || outcome.code == 103) << outcome.code;
  });
  constexpr int kRounds = 15;
  auto host = [&](bool environment) {
    for (int i = 0; i < kRounds; ++i) {
      std::lock_guard<std::recursive_mutex> lock(probe);
      const auto done = [&](int code) {
        EXPECT_EQ(code, 0);
        ++switch_callbacks;
      };
      if (environment) {
        ASSERT_TRUE(core_->SwitchEnvironment(i % 2 ? "e" : "e2", done));
      } else {
        ASSERT_TRUE(core_->SwitchUserId("h" + std::to_string(i % 4), done));
      }
      ASSERT_TRUE(core_->RequestFullRemoteData(outcomes));
      core_->GetKonfaDataByKey("who", [&](int, std::shared_ptr<KonfaData>) {
        std::lock_guard<std::recursive_mutex> inner(probe);
      });
    }
  };
  std::thread users(host, false);
  std::thread environments(host, true);
  users.join();
  environments.join();
  ASSERT_TRUE(outcomes->WaitFor(2 * kRounds));
  core_->RemoveDataChangeListener(&switching);
  network_->JoinThreads();
  EXPECT_EQ(switch_callbacks, 2 * kRounds + std::min(listener_switches.load(), 20));
}

// A load report and a pull's outcome that wait for another thread's switch
// do not deadlock: both come after the switch let go of its lock.
TEST_F(KonfaConcurrencyTest, CallbacksMayWaitForAnotherThreadsSwitch) {
  Watchdog watchdog(kHangLimit, "callbacks waiting for a switch");
  ASSERT_TRUE(core_->Init());
  // Switches the environment on another thread and waits, bounded, for
  // that switch's callback; true when it came. The thread is joined at the
  // end: where the caller blocks that switch, it ends only afterwards.
  std::vector<std::thread> helpers;
  auto switch_elsewhere = [&](const std::string& environment) {
    auto done = std::make_shared<EventCounter>();
    helpers.emplace_back([this, environment, done] {
      core_->SwitchEnvironment(environment, [done](int) { done->Add(); });
    });
    return done->WaitFor(1, kWaitLimit);
  };

  std::atomic<bool> armed{false};
  std::atomic<bool> init_waited{false};
  std::atomic<bool> init_saw_switch{false};
  auto init_listener = std::make_shared<InitListener>([&](int code, size_t) {
    if (code != 0 || !armed || init_waited.exchange(true)) return;
    init_saw_switch = switch_elsewhere("e2");
  });
  core_->AddLocalDataInitListener(init_listener);
  armed = true;
  std::vector<int> codes;
  ASSERT_TRUE(core_->SwitchUserId("u1", [&](int code) { codes.push_back(code); }));
  EXPECT_TRUE(init_waited);
  EXPECT_TRUE(init_saw_switch) << "the reload was told under the switch lock";
  core_->RemoveLocalDataInitListener(init_listener);

  // The network holds the pull; the switch gives it up with 103.
  auto pull = std::make_shared<testing::PullOutcomes>();
  std::atomic<bool> pull_saw_switch{false};
  pull->SetHook(
      [&](const testing::PullOutcomes::Outcome&) { pull_saw_switch = switch_elsewhere("e3"); });
  ASSERT_TRUE(core_->RequestFullRemoteData(pull));
  ASSERT_TRUE(network_->WaitForCalls(1));
  ASSERT_TRUE(core_->SwitchUserId("u2", [&](int code) { codes.push_back(code); }));
  EXPECT_EQ(pull->Codes(), std::vector<int>{103});
  EXPECT_TRUE(pull_saw_switch) << "the cancelled pull was told under the switch lock";
  EXPECT_EQ(codes, (std::vector<int>{0, 0}));
  for (std::thread& helper : helpers) helper.join();
}

// Destroy returns only once the callbacks running on the network's threads
// have returned, and none starts after it: callbacks that sleep, and a flag
// set once Destroy has returned.
TEST_F(KonfaConcurrencyTest, DestroyWaitsForRunningCallbacksAndNoneStartsAfter) {
  Watchdog watchdog(kHangLimit, "Destroy with callbacks running");
  network_->SetScript(AnswerUser(service_, /*extra=*/8));
  ASSERT_TRUE(core_->Init());
  std::atomic<bool> destroyed{false};
  std::atomic<int> late{0};
  EventCounter entered;
  auto sleepy = [&] {
    if (destroyed) ++late;
    entered.Add();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (destroyed) ++late;
  };
  AddListener listener([&](const std::string&) { sleepy(); });
  core_->AddDataChangeListener(&listener);
  auto init_listener = std::make_shared<InitListener>([&](int, size_t) { sleepy(); });
  core_->AddLocalDataInitListener(init_listener);
  auto pull = std::make_shared<testing::PullOutcomes>();
  pull->SetHook([&](const testing::PullOutcomes::Outcome&) { sleepy(); });
  ASSERT_TRUE(core_->RequestFullRemoteData(pull));
  const int before = entered.Count();
  ASSERT_TRUE(entered.WaitFor(before + 1)) << "the answer is being applied";
  // An asynchronous read and a switch on other threads, around Destroy.
  ASSERT_TRUE(core_->GetKonfaAllDataMap([&](int, KonfaDataMap) { sleepy(); }));
  std::thread switcher([&] { core_->SwitchUserId("u9", [&](int) { sleepy(); }); });
  core_->Destroy();
  destroyed = true;
  switcher.join();
  network_->JoinThreads();
  ASSERT_TRUE(WaitForCountedThreads(30000));
  EXPECT_EQ(late, 0) << "a callback ran after Destroy returned";
}

// A callback that destroys the core on its own thread does not wait for
// itself; the rest of that answer reaches nobody.
TEST_F(KonfaConcurrencyTest, DestroyFromACallbackDoesNotWaitForItself) {
  Watchdog watchdog(kHangLimit, "Destroy from a callback");
  network_->SetScript(AnswerUser(service_, /*extra=*/4));
  ASSERT_TRUE(core_->Init());
  std::atomic<int> calls{0};
  EventCounter returned;
  AddListener listener([&](const std::string&) {
    if (calls++ == 0) {
      core_->Destroy();
      returned.Add();
    }
  });
  core_->AddDataChangeListener(&listener);
  auto pull = std::make_shared<testing::PullOutcomes>();
  ASSERT_TRUE(core_->RequestFullRemoteData(pull));
  ASSERT_TRUE(returned.WaitFor(1));
  ASSERT_TRUE(pull->WaitFor(1));
  EXPECT_EQ(pull->Codes(), std::vector<int>{500});
  network_->JoinThreads();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace konfa
