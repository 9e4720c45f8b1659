/*
 * Checks how a RequestManager queues pulls, sends them one at a time and ends each with one
 * outcome. The fixture joins a setting, a DataManager over a memory store and a fake network
 * around the manager. Pulls go in through the manager, and an answer comes back either from a
 * script run for a recorded call or from a direct Answer(index). A service double opens the
 * recorded payload and seals the answer with the key found there. Sending starts only once Load()
 * has run, so a test chooses whether its pulls meet an idle manager or pile up first.
 */
#include "konfa/core/internal/net/request_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>

#include "konfa/core/internal/encryption/konfa_rsa.h"
#include "konfa/core/internal/util/log.h"
#include "tests/support/capture_log.h"
#include "tests/support/data_change_recorder.h"
#include "tests/support/fake_network.h"
#include "tests/support/memory_kv_storage.h"
#include "tests/support/openssl_cli.h"
#include "tests/support/pull_outcomes.h"
#include "tests/support/pull_response.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_dir.h"

namespace konfa {
namespace {

using testing::FakeNetwork;
using testing::TestItem;
using testing::PullOutcomes;
using testing::TestResponse;
using Action = FakeNetwork::Action;

// The default context matters to later requests: once an answer with "ctx-1" is applied, the next
// pull is expected to send "ctx-1" back.
TestResponse Items(std::vector<TestItem> items, std::string context = "ctx-1") {
  TestResponse reply;
  reply.items = std::move(items);
  reply.context = std::move(context);
  return reply;
}

// Tracks how far apart the stack frames of listener calls lie.
class StackSpread {
 public:
  // The address of a local stands for the current stack depth. Calls made from one loop give
  // nearly equal addresses, nested calls drift apart. Addresses only compare within one thread's
  // stack, and nothing here is locked, so one thread must make the calls.
  void Note() {
    int local = 0;
    const auto address = reinterpret_cast<uintptr_t>(&local);
    low_ = std::min(low_, address);
    high_ = std::max(high_, address);
  }
  // With no Note() before it the subtraction wraps round: 0 - UINTPTR_MAX is 1, which looks like a
  // flat stack. The test therefore asserts the number of outcomes before it looks at the spread.
  uintptr_t Spread() const { return high_ - low_; }

 private:
  // The bounds start crossed over, so the first address replaces both of them and the spread
  // becomes 0.
  uintptr_t low_ = UINTPTR_MAX;
  uintptr_t high_ = 0;
};

// Rebuild() replaces the setting, store, network, data manager and request manager. The service
// double, log, config and change recorder stay, so change counts and log lines carry over and a
// test that rebuilds can't assume they start from zero.
class RequestManagerTest : public ::testing::Test {
 protected:
  // A skip returns before Build(), yet gtest still calls TearDown(); that is why TearDownRig()
  // tests each pointer first.
  void SetUp() override {
    if (!service_.Available()) GTEST_SKIP() << "the build was given a real service key";
    SetLogDelegate(log_);
    config_.app_id = "app";
    config_.app_key = "secret-app-key";
    config_.user_id = "u1";
    config_.logic_environment = "test";
    Build();
  }
  // The delegate goes last, so that messages logged while the rig is destroyed still reach log_.
  void TearDown() override {
    TearDownRig();
    SetLogDelegate({});
  }

  // The data manager is left unloaded on purpose. A test can then queue pulls first and see them
  // released by Load().
  void Build() {
    setting_ = std::make_shared<KonfaSetting>(config_);
    store_ = std::make_shared<testing::MemoryKVStorage>();
    network_ = std::make_shared<FakeNetwork>();
    data_manager_ = std::make_shared<DataManager>(setting_, store_);
    data_manager_->AddDataChangeListener(&changes_);
    manager_ = RequestManager::Create(setting_, data_manager_, network_);
    manager_->Init();
  }
  // Order matters. Destroy() ends the pulls so that no new one is sent, joining then waits for
  // threads still delivering answers, and only after that is the recorder unregistered, when no
  // such thread can be reporting to it.
  void TearDownRig() {
    if (manager_) manager_->Destroy();
    if (network_) network_->JoinThreads();
    if (data_manager_) data_manager_->RemoveDataChangeListener(&changes_);
  }
  void Rebuild() {
    TearDownRig();
    Build();
  }
  void Load() { data_manager_->Init(); }

  // The service's answer to a recorded call.
  std::string AnswerToCall(const FakeNetwork::Call& call, const TestResponse& reply,
                           int ret_code = 0) {
    // The request key reaches the service inside the payload and the network beside it. Both
    // copies must match, or an answer sealed with one could not be opened with the other.
    const auto opened = service_.Open(call.payload);
    EXPECT_TRUE(opened.ok);
    EXPECT_EQ(opened.key, call.key);
    return service_.Answer(testing::PullResponseJson(reply), opened.key, ret_code);
  }
  std::string AnswerTo(size_t index, const TestResponse& reply) {
    return AnswerToCall(network_->GetCall(index), reply);
  }
  Json::Value Sent(size_t index) { return service_.Open(network_->GetCall(index).payload).request; }
  // With later false the answer arrives inside the Request call, on the sender's stack; with later
  // true it comes from a thread that JoinThreads() waits for. The script belongs to the current
  // network_, so Rebuild() drops it. Call 2 is answered with k=2, so values differ from call to
  // call.
  void AnswerEverything(bool later) {
    network_->SetScript([this, later](const FakeNetwork::Call& call) {
      return Action::Answer(AnswerToCall(call, Items({{"k", std::to_string(call.index)}})), later);
    });
  }
  // The 4 appears as pullType in the sent request, where a pull by keys sends 3 and a batch pull
  // 2. The result tells whether the pull was accepted, not whether it succeeded.
  bool Full(const std::shared_ptr<PullOutcomes>& outcomes) {
    return manager_->RequestFullRemoteData(4, {}, outcomes);
  }

  testing::ServiceDouble service_;
  std::shared_ptr<testing::CaptureLog> log_ = std::make_shared<testing::CaptureLog>();
  KonfaConfig config_;
  std::shared_ptr<KonfaSetting> setting_;
  std::shared_ptr<testing::MemoryKVStorage> store_;
  std::shared_ptr<FakeNetwork> network_;
  std::shared_ptr<DataManager> data_manager_;
  std::shared_ptr<RequestManager> manager_;
  // Registered by raw pointer and, as the last member, destroyed before data_manager_, so it must
  // be unregistered during teardown.
  testing::DataChangeRecorder changes_;
};

TEST_F(RequestManagerTest, PullsWaitForTheLoadThenGoOutOneAtATimeInOrder) {
  auto outcomes = std::make_shared<PullOutcomes>();
  ASSERT_TRUE(Full(outcomes));
  ASSERT_TRUE(manager_->RequestRemoteDataByKeys({"k"}, {}, outcomes));
  ASSERT_TRUE(manager_->RequestBatchRemoteData({5}, {}, outcomes));
  // Reports a failed load. It is logged with its code but must not release the three queued pulls,
  // which still wait for the real load below.
  manager_->OnLocalDataInitComplete(501);
  EXPECT_EQ(network_->CallCount(), 0u);
  EXPECT_TRUE(log_->Contains("Fail, error_code=[501]"));
  Load();
  const FakeNetwork::Call first = network_->GetCall(0);
  EXPECT_EQ(first.kind, 1);
  EXPECT_EQ(first.headers, (std::map<std::string, std::string>{{"content-type", "application/json"}}));
  EXPECT_TRUE(first.extra.empty());
  EXPECT_EQ(first.key.size(), 16u);
  // Listed in the order the pulls were queued: full, by keys, batch.
  const int pull_types[] = {4, 3, 2};
  for (size_t i = 0; i < 3; ++i) {
    // Each answer, delivered here, sends the next request before it returns.
    ASSERT_EQ(network_->CallCount(), i + 1);
    EXPECT_EQ(Sent(i)["pullType"].asInt(), pull_types[i]);
    ASSERT_TRUE(network_->Answer(i, AnswerTo(i, Items({{"a", "1"}}))));
  }
  EXPECT_EQ(Sent(1)["pullParams"]["keys"][0].asString(), "k");
  EXPECT_EQ(outcomes->Codes(), (std::vector<int>{0, 0, 0}));
}

TEST_F(RequestManagerTest, ASuccessfulPullIsAppliedAndReportsItsItems) {
  Load();
  // Seeds the cache as if an earlier pull had succeeded. Passing the current storage generation
  // makes this answer belong to the store in use.
  data_manager_->HandleResponseData(
      testing::DecodedPullResponse(Items({{"same", "s0"}, {"gone", "g0"}}, "ctx-0")),
      data_manager_->GetStorageGeneration());
  // The third value decides what happens to the cached entry: 0 keeps it, so "same" is reported as
  // s0 although its new value is empty; 2 removes it, so "gone" is missing from both cache and
  // report; items without one take the new value.
  const TestResponse answer =
      Items({{"new", "n1"}, {"same", "", 0}, {"gone", "", 2}, {"changed", "c1"}});
  network_->SetScript([&](const FakeNetwork::Call& call) {
    return Action::Answer(AnswerToCall(call, answer), /*later=*/true);
  });
  auto full = std::make_shared<PullOutcomes>();
  ASSERT_TRUE(Full(full));
  ASSERT_TRUE(full->WaitFor(1));
  const auto outcome = full->Outcomes()[0];
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.items, (std::vector<std::string>{"new=n1", "same=s0", "changed=c1"}));
  EXPECT_EQ(changes_.Count("all"), 1);
  // The request was built before the answer came, so it carries the seeded context; the answer's
  // own context is what gets stored.
  EXPECT_EQ(Sent(0)["context"].asString(), "ctx-0");
  EXPECT_EQ(data_manager_->GetDataByKey("gone"), nullptr);
  EXPECT_TRUE(store_->containsKey("new"));
  EXPECT_EQ(store_->Text(kKonfaRequestContextKey), "ctx-1");

  // Scene and key pulls apply too but never tell OnAllDataUpdated.
  auto others = std::make_shared<PullOutcomes>();
  ASSERT_TRUE(manager_->RequestRemoteDataByKeys({"new"}, {}, others));
  ASSERT_TRUE(manager_->RequestBatchRemoteData({1}, {}, others));
  ASSERT_TRUE(others->WaitFor(2));
  EXPECT_EQ(others->Codes(), (std::vector<int>{0, 0}));
  EXPECT_EQ(changes_.Count("all"), 1);
  EXPECT_EQ(Sent(1)["context"].asString(), "ctx-1");
}

TEST_F(RequestManagerTest, EachFailureReachesItsListenerAndTheQueueMovesOn) {
  using Act = std::function<Action(const FakeNetwork::Call&)>;
  const struct {
    const char* name;
    Act act;
    int code;
  } cases[] = {
      {"service failure code",
       [&](const auto& call) {
         // The service's own code 3 does not reach the listener, which sees 200 for any such
         // refusal tested here.
         return Action::Answer(AnswerToCall(call, Items({{"x", "1"}}), 3), true);
       },
       200},
      {"empty answer", [](const auto&) { return Action::Answer("", false); }, 201},
      {"not an answer", [](const auto&) { return Action::Answer("<html>busy</html>", true); },
       202},
      {"answered with another key",
       [&](const auto& call) {
         // The answer is sealed with the right key but delivered with a different one of the same
         // 16 character length, so it is the opening that fails and not a length check.
         return Action::Answer(AnswerToCall(call, Items({{"x", "1"}})), true)
             .WithKey("0123456789abcdef");
       },
       202},
      {"a configuration the cache refuses",
       [&](const auto& call) {
         // The answer opens and parses, but the item's third value of 3 makes the cache refuse it,
         // which must leave "x" out.
         return Action::Answer(AnswerToCall(call, Items({{"x", "1", 3}})), true);
       },
       202},
      {"network failure", [](const auto&) { return Action::Fail(12, true); }, 12},
      {"network failure inside Request", [](const auto&) { return Action::Fail(12, false); }, 12},
      {"Request throws", [](const auto&) { return Action::Throw(); }, 501},
  };
  Load();
  // The script reads this pointer on each even call. It may change between cases because both
  // pulls of a case have ended by then, and no call is left that could see the next case's action.
  const Act* current = nullptr;
  // Even calls get the case's treatment, odd ones a good answer.
  network_->SetScript([&](const FakeNetwork::Call& call) {
    // Parity works because each case makes exactly two calls: the first case uses calls 0 and 1,
    // the second 2 and 3. A retry or a call left out would shift every later case.
    if (call.index % 2 == 0) return (*current)(call);
    return Action::Answer(AnswerToCall(call, Items({{"good", "1"}})), true);
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    current = &c.act;
    const int all_before = changes_.Count("all");
    auto bad = std::make_shared<PullOutcomes>();
    auto good = std::make_shared<PullOutcomes>();
    ASSERT_TRUE(Full(bad));
    // Queued straight behind the failing pull, so its success shows that the failure freed the
    // queue.
    ASSERT_TRUE(Full(good));
    ASSERT_TRUE(bad->WaitFor(1));
    ASSERT_TRUE(good->WaitFor(1));
    EXPECT_EQ(bad->Codes(), std::vector<int>{c.code});
    EXPECT_FALSE(bad->Outcomes()[0].success);
    EXPECT_EQ(good->Codes(), std::vector<int>{0});
    EXPECT_EQ(data_manager_->GetDataByKey("x"), nullptr);
    EXPECT_EQ(changes_.Count("all"), all_before + 1);  // only the good pull
  }
}

TEST_F(RequestManagerTest, AWrappedKeyThatIsNot128BytesGives400AndSendsNothing) {
  Load();
  ka::testing::TempDir dir;
  // A 2048 bit key wraps into 2048 / 8 = 256 bytes, while the manager accepts only 128, the size a
  // 1024 bit key gives.
  const std::string big_key = ka::testing::OpensslNewRsaKey(dir.path(), "big", 2048);
  auto outcomes = std::make_shared<PullOutcomes>();
  // A thread keeps the first RSA key it reads: this one wraps into 256 bytes.
  std::thread([&] {
    RsaPublicEncrypt("warm", big_key.c_str(), true);
    // Must run on the warmed thread: the data is loaded and the queue empty, so the pull is
    // encrypted and sent within this call, with the key that thread has kept. The outcome is
    // therefore there once the thread is joined.
    ASSERT_TRUE(Full(outcomes));
  }).join();
  EXPECT_EQ(outcomes->Codes(), std::vector<int>{400});
  EXPECT_EQ(network_->CallCount(), 0u);
  EXPECT_TRUE(log_->Contains("OnFail, error_code=[400]"));
}

TEST_F(RequestManagerTest, AnIdentityChangeFailsTheRequestInFlightAndTheWaitingOne) {
  const struct {
    const char* name;
    std::function<void(KonfaSetting&)> change;
    int code;
  } cases[] = {
      {"user", [](KonfaSetting& s) { s.SetUserId("u2"); }, 103},
      {"environment", [](KonfaSetting& s) { s.SetLogicEnvironment("online"); }, 102},
      {"host environment", [](KonfaSetting& s) { s.SetHostEnvironment(KN_HOST_ENV_PRE_RELEASE); },
       102},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs the configured identity back, since the previous one changed the setting.
    Rebuild();
    Load();
    auto in_flight = std::make_shared<PullOutcomes>();
    auto waiting = std::make_shared<PullOutcomes>();
    auto after = std::make_shared<PullOutcomes>();
    ASSERT_TRUE(Full(in_flight));
    ASSERT_TRUE(Full(waiting));
    // The change falls between the pulls: the first is in flight, the second waits with the old
    // identity, and the third is queued under the new one and must be the only one to succeed.
    c.change(*setting_);
    ASSERT_TRUE(Full(after));
    // The answer arrives after the change: refused, not applied; the
    // waiting request fails at its send; the new one goes out.
    ASSERT_TRUE(network_->Answer(0, AnswerTo(0, Items({{"old", "1"}}))));
    EXPECT_EQ(in_flight->Codes(), std::vector<int>{c.code});
    EXPECT_EQ(waiting->Codes(), std::vector<int>{c.code});
    EXPECT_EQ(data_manager_->GetDataByKey("old"), nullptr);
    // Call 0 was the pull in flight and call 1 is the newest. The waiting one never reached the
    // network.
    ASSERT_EQ(network_->CallCount(), 2u);
    EXPECT_EQ(network_->GetCall(1).host_environment, setting_->GetHostEnvironment());
    EXPECT_EQ(Sent(1)["pullParams"]["properties"]["guid"].asString(), setting_->GetUserId());
    EXPECT_EQ(Sent(1)["env"].asString(), setting_->GetLogicEnvironment());
    ASSERT_TRUE(network_->Answer(1, AnswerTo(1, Items({{"new", "1"}}))));
    EXPECT_EQ(after->Codes(), std::vector<int>{0});
  }
}

TEST_F(RequestManagerTest, AnAnswerSentBeforeAStorageSwitchIsDropped) {
  Load();
  auto outcomes = std::make_shared<PullOutcomes>();
  ASSERT_TRUE(Full(outcomes));
  auto other = std::make_shared<testing::MemoryKVStorage>();
  data_manager_->SwitchStorage(other);
  // The new store is loaded as well, so the refusal below comes from the switch and not from data
  // that isn't ready.
  data_manager_->Init();
  ASSERT_TRUE(network_->Answer(0, AnswerTo(0, Items({{"a", "1"}}))));
  EXPECT_EQ(outcomes->Codes(), std::vector<int>{102});
  EXPECT_TRUE(other->Contents().empty());
  EXPECT_TRUE(data_manager_->GetAllDataMap().empty());
  EXPECT_EQ(changes_.Count("all"), 0);
}

TEST_F(RequestManagerTest, CancelEndsTheRequestInFlightAndIgnoresItsLateAnswer) {
  Load();
  auto first = std::make_shared<PullOutcomes>();
  auto second = std::make_shared<PullOutcomes>();
  ASSERT_TRUE(Full(first));
  ASSERT_TRUE(Full(second));
  const FakeNetwork::Call old_call = network_->GetCall(0);
  // A network that still has the old request in hand.
  std::shared_ptr<INetworkCallback> old_callback = network_->LockCallback(0);
  // The argument becomes the code given to the listener. Only the pull in flight ends; the waiting
  // one is sent before this call returns.
  manager_->CancelRequest(103);
  EXPECT_EQ(first->Codes(), std::vector<int>{103});
  EXPECT_EQ(network_->CancelCount(), 1);
  ASSERT_EQ(network_->CallCount(), 2u);  // no stall: the next one went out

  // Key and content are right, so only the check that this request is still the current one can
  // reject the answer.
  old_callback->OnSuccess(AnswerToCall(old_call, Items({{"late", "1"}})), old_call.key);
  EXPECT_TRUE(second->Outcomes().empty());
  EXPECT_EQ(data_manager_->GetDataByKey("late"), nullptr);
  EXPECT_TRUE(log_->Contains("no longer in flight"));
  // The last strong reference goes here. The network holds the callback weakly, so its own attempt
  // to answer call 0 then reports false.
  old_callback.reset();
  EXPECT_FALSE(network_->Answer(0, "{}"));  // its callback object is gone

  ASSERT_TRUE(network_->Answer(1, AnswerTo(1, Items({{"a", "1"}}))));
  EXPECT_EQ(second->Codes(), std::vector<int>{0});
  EXPECT_EQ(first->Codes(), std::vector<int>{103});
}

TEST_F(RequestManagerTest, AnAnswerWithoutKeyEndsTheRequestWithNoItems) {
  Load();
  auto outcomes = std::make_shared<PullOutcomes>();
  ASSERT_TRUE(Full(outcomes));
  // An empty key marks an answer with nothing to decode. The same kind of plain text delivered
  // with a key ends in 202; here the pull succeeds with no items and no change is announced.
  ASSERT_TRUE(network_->Answer(0, "report answered", std::string()));
  ASSERT_EQ(outcomes->Outcomes().size(), 1u);
  EXPECT_TRUE(outcomes->Outcomes()[0].success);
  EXPECT_EQ(outcomes->Codes(), std::vector<int>{0});
  EXPECT_TRUE(outcomes->Outcomes()[0].items.empty());
  EXPECT_EQ(changes_.Count("all"), 0);
}

TEST_F(RequestManagerTest, DestroyFailsTheRequestInFlightFirstThenTheQueue) {
  Load();
  std::vector<std::string> order;
  bool pull_from_listener = true;
  auto make = [&](const std::string& name) {
    auto outcomes = std::make_shared<PullOutcomes>();
    // The name is copied because the parameter is gone once make() returns, while the order list
    // and the flag are test locals that outlive the hooks.
    outcomes->SetHook([&, name](const PullOutcomes::Outcome&) {
      order.push_back(name);
      // Calling back in from the failure is refused, not blocked.
      pull_from_listener = pull_from_listener && manager_->RequestFullRemoteData(4, {}, {});
    });
    return outcomes;
  };
  auto a = make("a");
  auto b = make("b");
  auto c = make("c");
  ASSERT_TRUE(Full(a));
  ASSERT_TRUE(Full(b));
  ASSERT_TRUE(Full(c));
  const FakeNetwork::Call call = network_->GetCall(0);
  std::shared_ptr<INetworkCallback> callback = network_->LockCallback(0);
  manager_->Destroy();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  for (const auto& outcomes : {a, b, c}) EXPECT_EQ(outcomes->Codes(), std::vector<int>{500});
  EXPECT_FALSE(pull_from_listener);
  // Only "a" had reached the network, so there was one request to cancel, not three.
  EXPECT_EQ(network_->CancelCount(), 1);

  // A destroyed manager refuses the pull through its return value alone; the listener gets no
  // outcome, as the last checks confirm.
  auto late = std::make_shared<PullOutcomes>();
  EXPECT_FALSE(Full(late));
  callback->OnSuccess(AnswerToCall(call, Items({{"a", "1"}})), call.key);
  EXPECT_TRUE(log_->Contains("RequestManager owner has been destroyed"));
  // Both calls must have no effect after the first Destroy(), so the cancel count stays at 1.
  manager_->Destroy();
  manager_->CancelRequest(103);
  EXPECT_EQ(network_->CancelCount(), 1);
  // Takes the manager itself away while the callback lives on. Before this the callback found a
  // destroyed owner, now it finds none, and both answers must be dropped.
  manager_.reset();
  callback->OnSuccess("{}", call.key);
  EXPECT_TRUE(log_->Contains("owner_ is null in OnSuccess"));
  EXPECT_TRUE(late->Outcomes().empty());
  EXPECT_EQ(data_manager_->GetDataByKey("a"), nullptr);
}

TEST_F(RequestManagerTest, AThrowingListenerDoesNotStopTheQueue) {
  Load();
  AnswerEverything(/*later=*/true);
  auto throwing = std::make_shared<PullOutcomes>();
  throwing->SetHook([](const PullOutcomes::Outcome&) { throw std::runtime_error("listener"); });
  auto next = std::make_shared<PullOutcomes>();
  ASSERT_TRUE(Full(throwing));
  ASSERT_TRUE(Full(next));
  ASSERT_TRUE(next->WaitFor(1));
  EXPECT_EQ(next->Codes(), std::vector<int>{0});
  // The text of the exception ends up in the log, so a listener's failure leaves a trace.
  EXPECT_TRUE(log_->Contains("listener"));
}

// Requests that end while they are being sent (a refused send, an answer
// inside Request) leave the next send to the same loop: the stack stays
// flat however long the queue.
TEST_F(RequestManagerTest, SynchronousOutcomesOfALongQueueDoNotGrowTheStack) {
  StackSpread spread;
  auto outcomes = std::make_shared<PullOutcomes>();
  outcomes->SetHook([&](const PullOutcomes::Outcome&) { spread.Note(); });
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(Full(outcomes));
  // All 3000 pulls were queued for "u1", so each is refused with 103 when its turn to be sent
  // comes. Load() runs through them on this thread.
  setting_->SetUserId("u2");
  Load();
  ASSERT_EQ(outcomes->Outcomes().size(), 3000u);
  EXPECT_EQ(outcomes->Codes().back(), 103);
  // Nested outcomes would have to fit in 65536 / 3000, about 21 bytes of stack each, so nesting
  // cannot stay below this limit.
  EXPECT_LT(spread.Spread(), 64u * 1024) << "outcomes of a long queue nest";

  Rebuild();
  Load();
  StackSpread answered;
  auto sync = std::make_shared<PullOutcomes>();
  sync->SetHook([&](const PullOutcomes::Outcome&) { answered.Note(); });
  AnswerEverything(/*later=*/false);
  // Holds the queue until all 60 pulls are in it. Otherwise each would be sent and answered within
  // its own Full() call and no queue would ever form.
  manager_->PauseSending();
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(Full(sync));
  manager_->ResumeSending();
  ASSERT_EQ(sync->Outcomes().size(), 60u);
  EXPECT_EQ(sync->Codes(), std::vector<int>(60, 0));
  EXPECT_LT(answered.Spread(), 64u * 1024) << "answers inside Request nest";
}

TEST_F(RequestManagerTest, AListenerMayQueueAPullAndWaitForIt) {
  // Answers inside Request: the listener's pull completes within its call.
  Load();
  AnswerEverything(/*later=*/false);
  auto inner = std::make_shared<PullOutcomes>();
  auto outer = std::make_shared<PullOutcomes>();
  // Atomic because the second half sets it from the answering thread.
  std::atomic<bool> waited{false};
  outer->SetHook([&](const PullOutcomes::Outcome&) {
    manager_->RequestRemoteDataByKeys({"k"}, {}, inner);
    // The time limit turns a manager that blocks here into a failed check instead of a hanging
    // test.
    waited = inner->WaitFor(1, std::chrono::seconds(10));
  });
  ASSERT_TRUE(Full(outer));
  EXPECT_TRUE(waited);

  // Held answers: what waited first goes out first, then the listener's pull.
  Rebuild();
  // The rebuilt network has no script, so calls stay open until the test answers them by index.
  Load();
  auto first = std::make_shared<PullOutcomes>();
  auto queued = std::make_shared<PullOutcomes>();
  auto from_listener = std::make_shared<PullOutcomes>();
  waited = false;
  first->SetHook([&](const PullOutcomes::Outcome&) {
    manager_->RequestRemoteDataByKeys({"k"}, {}, from_listener);
    waited = from_listener->WaitFor(1, std::chrono::seconds(10));
  });
  ASSERT_TRUE(Full(first));
  ASSERT_TRUE(Full(queued));
  // Needs a thread of its own: Answer(0) runs the listener, which doesn't return until the third
  // call has been answered further down.
  std::thread answer_first([&] { network_->Answer(0, AnswerTo(0, Items({{"a", "1"}}))); });
  // The second call must go out while that listener is still waiting, so the manager can't hold
  // back the queue until a listener returns.
  ASSERT_TRUE(network_->WaitForCalls(2));
  EXPECT_EQ(Sent(1)["pullType"].asInt(), 4);
  ASSERT_TRUE(network_->Answer(1, AnswerTo(1, Items({{"a", "2"}}))));
  ASSERT_TRUE(network_->WaitForCalls(3));
  EXPECT_EQ(Sent(2)["pullType"].asInt(), 3);
  ASSERT_TRUE(network_->Answer(2, AnswerTo(2, Items({{"k", "3"}}))));
  answer_first.join();
  EXPECT_TRUE(waited);
  EXPECT_EQ(queued->Codes(), std::vector<int>{0});
}

// Pulls from several threads, answers on others, cancels in between:
// every request ends exactly once.
TEST_F(RequestManagerTest, EveryRequestEndsOnceUnderConcurrentPullsAndCancels) {
  Load();
  AnswerEverything(/*later=*/true);
  auto outcomes = std::make_shared<PullOutcomes>();
  constexpr int kThreads = 4;
  constexpr int kPulls = 40;
  std::vector<std::thread> pullers;
  for (int t = 0; t < kThreads; ++t) {
    pullers.emplace_back([&] {
      for (int i = 0; i < kPulls; ++i) ASSERT_TRUE(Full(outcomes));
    });
  }
  std::thread canceller([&] {
    for (int i = 0; i < 30; ++i) {
      // Ends whatever is in flight at that moment, if anything. How many pulls get 103 varies from
      // run to run, so the test accepts a mix of 0 and 103.
      manager_->CancelRequest(103);
      std::this_thread::yield();
    }
  });
  for (auto& puller : pullers) puller.join();
  canceller.join();
  ASSERT_TRUE(outcomes->WaitFor(kThreads * kPulls));
  // Lets late answers to cancelled pulls arrive before counting. A pull that ended twice would
  // push the total above 4 * 40 = 160.
  network_->JoinThreads();
  EXPECT_EQ(outcomes->Outcomes().size(), static_cast<size_t>(kThreads * kPulls));
  for (int code : outcomes->Codes()) EXPECT_TRUE(code == 0 || code == 103) << code;
}

}  // namespace
}  // namespace konfa
