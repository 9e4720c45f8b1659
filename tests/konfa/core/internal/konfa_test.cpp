/*
 * Drives the core through its interface against doubles for the network, the key-value stores and
 * the log. The fixture builds a core from one configuration and an injector; tests then initialise
 * it, pull, switch identity or destroy it, and look at callback codes, store contents, created
 * store names, captured requests and log lines. A pull goes from the core to the fake network, is
 * answered by a script or by hand, and must land in the cache, store and listeners of the identity
 * that sent it. Init has to succeed before reads, pulls and switches work, and Destroy ends them
 * for good.
 */
#include "konfa/core/internal/konfa.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "konfa/core/create_konfa.h"
#include "konfa/core/internal/util/log.h"
#include "konfa_service_settings.h"
#include "tests/support/capture_log.h"
#include "tests/support/data_change_recorder.h"
#include "tests/support/event_counter.h"
#include "tests/support/fake_network.h"
#include "tests/support/init_listener.h"
#include "tests/support/memory_kv_storage.h"
#include "tests/support/per_user_answers.h"
#include "tests/support/pull_outcomes.h"
#include "tests/support/pull_response.h"
#include "tests/support/service_double.h"

namespace konfa {
namespace {

using testing::FakeNetwork;
using testing::InitListener;
using testing::PullOutcomes;

// Both strings are distinctive so that the log test can search for them; a short value such as "a"
// would turn up in ordinary lines.
constexpr char kAppKey[] = "SENTINEL-APP-KEY";
constexpr char kValue[] = "-SENTINEL-VALUE";

// The doubles are shared with the core through the injector, so a test can inspect them while the
// core uses them. core_ is declared last and is therefore destroyed before the other members.
class KonfaCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here also skips the test body, but TearDown still runs. That is why TearDown checks
    // core_, which is null in that case, while network_ is already set by its initializer.
    if (!service_.Available()) GTEST_SKIP() << "the build was given a real service key";
    SetLogDelegate(log_);
    config_.app_id = "a";
    config_.app_key = kAppKey;
    config_.user_id = "u1";
    config_.logic_environment = "e";
    injector_.log = log_;
    injector_.network = network_;
    injector_.kv_factory = factory_;
    core_ = CreateKonfa(config_, injector_);
  }
  // The order matters: Destroy ends open pulls, the network threads are joined while the core
  // object still exists, and the fixture's reference is dropped after that. A test may have called
  // Destroy already, so a second call has to be harmless.
  void TearDown() override {
    if (core_) core_->Destroy();
    network_->JoinThreads();
    core_.reset();
    SetLogDelegate({});
  }

  // Without this script a pull stays unanswered until the test answers it, which the tests with a
  // pull in flight depend on.
  void Serve() { network_->SetScript(testing::AnswerEachUser(service_, kValue)); }
  // Builds the name with the same function the core's stores are checked against, from config_
  // with three members replaced. The defaults match SetUp, so StoreName("u1") names the store that
  // Init opens.
  std::string StoreName(const std::string& user, const std::string& env = "e",
                        KNHostEnvironment host = KN_HOST_ENV_PRODUCTION) const {
    KonfaConfig config = config_;
    config.user_id = user;
    config.logic_environment = env;
    config.host_environment = host;
    return GenerateStorageId(config);
  }
  // The factory hands out stores by name, so a test can fill a store before the core opens it, or
  // look into one the core has left.
  std::shared_ptr<testing::MemoryKVStorage> StoreOf(const std::string& user,
                                                    const std::string& env = "e",
                                                    KNHostEnvironment host = KN_HOST_ENV_PRODUCTION) {
    return factory_->Store(StoreName(user, env, host));
  }
  // A full pull, waited for; its outcome code.
  int Pull() {
    auto outcomes = std::make_shared<PullOutcomes>();
    // The negative codes belong to this helper: -1 for a pull refused at the call, -2 for one
    // whose outcome did not come in time. The outcomes expected in these tests are 0 or positive,
    // so the two cannot be confused.
    if (!core_->RequestFullRemoteData(outcomes)) return -1;
    if (!outcomes->WaitFor(1)) return -2;
    return outcomes->Codes()[0];
  }
  std::string Value(const std::string& key) {
    auto item = core_->GetKonfaDataByKey(key);
    return item ? item->config_value : "<none>";
  }
  std::string SentUser(size_t index) {
    return testing::RequestUser(service_, network_->GetCall(index));
  }
  Json::Value Sent(size_t index) {
    return service_.Open(network_->GetCall(index).payload).request;
  }
  // The callback refers to the caller's vector, which must outlive the switch. Tests read the
  // vector as soon as the switch returns, so they rely on the callback having run by then.
  static KonfaSwitchCallback Into(std::vector<int>& codes) {
    return [&codes](int code) { codes.push_back(code); };
  }

  testing::ServiceDouble service_;
  std::shared_ptr<testing::CaptureLog> log_ = std::make_shared<testing::CaptureLog>();
  std::shared_ptr<FakeNetwork> network_ = std::make_shared<FakeNetwork>();
  std::shared_ptr<testing::MemoryKVStorageFactory> factory_ =
      std::make_shared<testing::MemoryKVStorageFactory>();
  KonfaConfig config_;
  DependencyInjector injector_;
  std::shared_ptr<IKonfa> core_;
};

TEST_F(KonfaCoreTest, StorageIdentifierJoinsTheIdentity) {
  KonfaConfig base;
  base.app_id = "a";
  base.system_id = 10001;
  base.logic_environment = "e";
  base.user_id = "u";
  auto with = [&](const std::function<void(KonfaConfig&)>& change) {
    KonfaConfig config = base;
    change(config);
    return GenerateStorageId(config);
  };
  // The parts are app id, system id, logic environment, user id, host environment, experiment type
  // and target, joined by underscores, plus the suffix if one is set. The default config_type 1
  // gives an empty type part, hence the double underscore in "release__0"; 3 gives "config" and 2
  // gives "switch". An unknown host environment such as 7 is named like production, "release".
  const struct {
    std::string id;
    const char* expected;
  } cases[] = {
      {with([](KonfaConfig&) {}), "a_10001_e_u_release__0"},
      {with([](KonfaConfig& c) { c.storage_id_suffix = "s"; }), "a_10001_e_u_release__0_s"},
      {with([](KonfaConfig& c) { c.host_environment = KN_HOST_ENV_TEST; }),
       "a_10001_e_u_develop__0"},
      {with([](KonfaConfig& c) { c.host_environment = KN_HOST_ENV_PRE_RELEASE; }),
       "a_10001_e_u_pre__0"},
      {with([](KonfaConfig& c) { c.host_environment = static_cast<KNHostEnvironment>(7); }),
       "a_10001_e_u_release__0"},
      {with([](KonfaConfig& c) { c.zel_biz_settings.config_type = 3; }),
       "a_10001_e_u_release_config_0"},
      {with([](KonfaConfig& c) { c.zel_biz_settings.config_type = 2; }),
       "a_10001_e_u_release_switch_0"},
      {with([](KonfaConfig& c) {
         c.system_id = 10013;
         c.target = 5;
       }),
       "a_10013_e_u_release__5"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.id, c.expected);

  // The core opens that store; a system id of 0 counts as 10001.
  KonfaConfig zero = config_;
  zero.system_id = 0;
  // This replaces the fixture's core before that one was initialised, so the single name checked
  // below comes from the new core.
  core_ = CreateKonfa(zero, injector_);
  ASSERT_TRUE(core_->Init());
  EXPECT_EQ(factory_->CreatedNames(), std::vector<std::string>{"a_10001_e_u1_release__0"});
}

TEST_F(KonfaCoreTest, InitFailsWithoutAStoreAndCanBeTriedAgain) {
  // The failure is tied to this one store name. Lifting it further down lets the same core object
  // succeed, which shows that a failed Init leaves nothing behind that blocks the next one.
  factory_->FailFor(StoreName("u1"));
  EXPECT_FALSE(core_->Init());
  EXPECT_TRUE(log_->Contains("CreateStorage fail"));
  EXPECT_TRUE(log_->Contains("Init fail, error_code=[301]"));
  // Until Init succeeds a read gives null and a pull is refused at once instead of being kept for
  // later.
  EXPECT_EQ(core_->GetKonfaDataByKey("k"), nullptr);
  EXPECT_TRUE(log_->Contains("is not inited"));
  EXPECT_FALSE(core_->RequestFullRemoteData(std::make_shared<PullOutcomes>()));

  factory_->FailFor(StoreName("u1"), false);
  EXPECT_TRUE(core_->Init());
  // A repeated Init counts as success and leaves a log line; callers need not remember whether
  // they have called it.
  EXPECT_TRUE(core_->Init());
  EXPECT_TRUE(log_->Contains("Already inited"));
}

TEST_F(KonfaCoreTest, ReadsAnswerFromTheLocalData) {
  // The item is stored before Init because Init is what loads the store. No answer script is set,
  // so what the reads return can only come from here.
  StoreOf("u1")->setObject(
      std::make_shared<Config>(testing::FullConfig("k0", testing::ValueObjectJson("v0"))), "k0");
  ASSERT_TRUE(core_->Init());
  auto item = core_->GetKonfaDataByKey("k0");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->config_value, "v0");
  EXPECT_EQ(item->report.hitSubTaskID.value, "7");
  item->config_value = "changed by the host";
  EXPECT_EQ(Value("k0"), "v0");  // the host got a copy

  std::vector<int> codes;
  std::string read;
  auto callback = [&](int code, std::shared_ptr<KonfaData> data) {
    codes.push_back(code);
    read = data ? data->config_value : "<none>";
  };
  EXPECT_TRUE(core_->GetKonfaDataByKey("k0", callback));
  EXPECT_EQ(read, "v0");
  // A missing key still reaches the callback, with code 104 and no data, while the call itself
  // returns false. An empty key or an empty callback is turned away earlier, so codes stays at two
  // entries below.
  EXPECT_FALSE(core_->GetKonfaDataByKey("missing", callback));
  EXPECT_EQ(codes, (std::vector<int>{0, 104}));
  EXPECT_EQ(read, "<none>");
  EXPECT_TRUE(log_->Contains("Is not found, key=[missing]"));
  EXPECT_FALSE(core_->GetKonfaDataByKey("", callback));
  EXPECT_FALSE(core_->GetKonfaDataByKey("k0", KonfaDataCallback()));
  EXPECT_EQ(codes.size(), 2u);
  EXPECT_TRUE(log_->Contains("Argument invalid"));

  EXPECT_EQ(core_->SyncGetKonfaAllDataMap().size(), 1u);
  ka::testing::EventCounter delivered;
  KonfaDataMap all;
  ASSERT_TRUE(core_->GetKonfaAllDataMap([&](int code, KonfaDataMap map) {
    EXPECT_EQ(code, 0);
    all = std::move(map);
    // Counted last, because the waiting test may go on as soon as the count rises and all has to
    // be filled by then.
    delivered.Add();
  }));
  ASSERT_TRUE(delivered.WaitFor(1));
  EXPECT_EQ(all.count("k0"), 1u);

  // Removal has to reach the store as well as the cache, or the item would be back after the next
  // load.
  EXPECT_TRUE(core_->RemoveKonfaDataByKey("k0"));
  EXPECT_FALSE(StoreOf("u1")->containsKey("k0"));
  EXPECT_FALSE(core_->RemoveKonfaDataByKey(""));
  core_->clearAllCache();
  EXPECT_TRUE(core_->GetKonfaAllDataMap().empty());
}

TEST_F(KonfaCoreTest, PullsLandInCacheStoreAndListeners) {
  Serve();
  ASSERT_TRUE(core_->Init());
  testing::DataChangeRecorder changes;
  core_->AddDataChangeListener(&changes);
  auto full = std::make_shared<PullOutcomes>();
  // The map passed here belongs to this pull and is looked up in the sent pullParams further down.
  ASSERT_TRUE(core_->RequestFullRemoteData(0, {{"p", "1"}}, full));
  ASSERT_TRUE(full->WaitFor(1));
  EXPECT_EQ(full->Outcomes()[0].items, std::vector<std::string>{std::string("u1.k1=u1") + kValue});
  EXPECT_EQ(Value("u1.k1"), std::string("u1") + kValue);
  EXPECT_TRUE(StoreOf("u1")->containsKey("u1.k1"));
  // The whole list is compared, so an extra or reordered notice fails: first the added item, then
  // the biz notice, then the one for all data. Nothing waits here, so listeners must have been
  // told before the pull reports its outcome.
  EXPECT_EQ(changes.Take(), (std::vector<std::string>{std::string("add u1.k1=u1") + kValue, "biz ",
                                                      "all"}));
  EXPECT_EQ(Sent(0)["pullParams"]["customProperties"]["p"].asString(), "1");

  auto others = std::make_shared<PullOutcomes>();
  // The refused calls share their listener with the accepted pulls below. If a refusal also
  // reported an outcome, the list of codes would no longer be exactly two zeros.
  EXPECT_FALSE(core_->RequestRemoteDataByKeys({}, others));
  EXPECT_TRUE(log_->Contains("keys is empty"));
  EXPECT_FALSE(core_->RequestRemoteDataByKeys({}, {}, others));
  EXPECT_TRUE(log_->Contains("key is empty"));
  ASSERT_TRUE(core_->RequestRemoteDataByKeys({"u1.k1"}, others));
  ASSERT_TRUE(core_->RequestBatchRemoteDataByScene({3, 4}, others));
  ASSERT_TRUE(others->WaitFor(2));
  EXPECT_EQ(others->Codes(), (std::vector<int>{0, 0}));
  EXPECT_TRUE(log_->Contains("Request batch data by scene_id=[3,4]"));

  // The core was given a plain pointer to a local that is gone before TearDown destroys the core,
  // so it must be removed here. The Take that follows drops earlier entries; an empty list after
  // the next pull then proves the removal.
  core_->RemoveDataChangeListener(&changes);
  changes.Take();
  EXPECT_EQ(Pull(), 0);
  EXPECT_TRUE(changes.Take().empty());

  core_->SetCustomProperties({{"c", "2"}});
  EXPECT_EQ(core_->GetCustomProperties(), (std::map<std::string, std::string>{{"c", "2"}}));
}

TEST_F(KonfaCoreTest, LocalDataInitListenersHearEveryLoad) {
  auto early = std::make_shared<InitListener>();
  core_->AddLocalDataInitListener(early);  // no data manager yet: kept
  ASSERT_TRUE(core_->Init());
  EXPECT_EQ(early->Codes(), std::vector<int>{0});
  // A listener added after the load is told the result straight away, so registering late does not
  // lose it.
  auto late = std::make_shared<InitListener>();
  core_->AddLocalDataInitListener(late);
  EXPECT_EQ(late->Codes(), std::vector<int>{0});
  std::vector<int> codes;
  ASSERT_TRUE(core_->SwitchUserId("u2", Into(codes)));
  EXPECT_EQ(early->Codes(), (std::vector<int>{0, 0}));
  EXPECT_EQ(late->Codes(), (std::vector<int>{0, 0}));
  // After this the u3 switch raises late from 2 codes to 3, while early stays at 2.
  core_->RemoveLocalDataInitListener(early);
  ASSERT_TRUE(core_->SwitchUserId("u3", Into(codes)));
  EXPECT_EQ(early->Codes().size(), 2u);
  EXPECT_EQ(late->Codes().size(), 3u);
}

// A switch with a pull in flight ends it at once (the network drops
// cancelled requests), fails what was queued for the old identity, and
// sends what is queued afterwards to the new one, with its context.
TEST_F(KonfaCoreTest, ASwitchWithAPullInFlightEndsItAndMovesToTheNewStore) {
  // The code tells a listener why its pull ended: 103 for a change of user, 102 for a change of
  // either environment. Each row also gives the identity that the next request and store must
  // have.
  const struct {
    const char* name;
    std::function<bool(IKonfa&, KonfaSwitchCallback)> run;
    std::string user;
    std::string env;
    KNHostEnvironment host;
    int code;
  } cases[] = {
      {"user", [](IKonfa& k, auto cb) { return k.SwitchUserId("u2", cb); }, "u2", "e",
       KN_HOST_ENV_PRODUCTION, 103},
      {"environment", [](IKonfa& k, auto cb) { return k.SwitchEnvironment("e2", cb); }, "u1", "e2",
       KN_HOST_ENV_PRODUCTION, 102},
      {"host environment",
       [](IKonfa& k, auto cb) { return k.SwitchHostEnvironment(KN_HOST_ENV_TEST, cb); }, "u1", "e",
       KN_HOST_ENV_TEST, 102},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh doubles make call indexes, cancel counts and stores start from nothing in each round.
    // They have to be in the injector before the core is created from it.
    network_ = std::make_shared<FakeNetwork>();
    factory_ = std::make_shared<testing::MemoryKVStorageFactory>();
    injector_.network = network_;
    injector_.kv_factory = factory_;
    core_ = CreateKonfa(config_, injector_);
    ASSERT_TRUE(core_->Init());
    const auto new_store = StoreOf(c.user, c.env, c.host);
    // Put in the new store before the switch, so that the first request afterwards can show that
    // its context was read from there.
    new_store->setString(kKonfaRequestContextKey, "stored-ctx");

    auto in_flight = std::make_shared<PullOutcomes>();
    auto queued = std::make_shared<PullOutcomes>();
    ASSERT_TRUE(core_->RequestFullRemoteData(in_flight));
    // This pull waits behind the first and is not sent, which is why the network still counts one
    // call after the switch.
    ASSERT_TRUE(core_->RequestFullRemoteData(queued));
    const FakeNetwork::Call old_call = network_->GetCall(0);
    // Holding the callback keeps it alive across the switch, so the late answer below has
    // something to be delivered to.
    std::shared_ptr<INetworkCallback> old_callback = network_->LockCallback(0);
    std::vector<int> codes;
    ASSERT_TRUE(c.run(*core_, Into(codes)));
    EXPECT_EQ(codes, std::vector<int>{0});
    EXPECT_EQ(in_flight->Codes(), std::vector<int>{c.code});
    EXPECT_EQ(queued->Codes(), std::vector<int>{c.code});
    EXPECT_EQ(network_->CancelCount(), 1);
    EXPECT_EQ(network_->CallCount(), 1u);

    auto after = std::make_shared<PullOutcomes>();
    ASSERT_TRUE(core_->RequestFullRemoteData(after));
    ASSERT_EQ(network_->CallCount(), 2u);
    EXPECT_EQ(network_->GetCall(1).host_environment, c.host);
    EXPECT_EQ(Sent(1)["context"].asString(), "stored-ctx");
    EXPECT_EQ(SentUser(1), c.user);
    EXPECT_EQ(Sent(1)["env"].asString(), c.env);

    // The old request's answer, late: never applied anywhere.
    testing::ServiceDouble::OpenedRequest opened = service_.Open(old_call.payload);
    testing::TestResponse old_items;
    old_items.items = {{"old.k1", "old"}};
    // The answer is made with the old request's own key, so it is well formed and readable; it
    // must be dropped because its request has ended, not because decoding fails.
    old_callback->OnSuccess(service_.Answer(testing::PullResponseJson(old_items), opened.key),
                            old_call.key);
    EXPECT_EQ(Value("old.k1"), "<none>");
    EXPECT_FALSE(new_store->containsKey("old.k1"));
    // With the default arguments this is the store from before the switch in all three cases.
    EXPECT_FALSE(StoreOf("u1")->containsKey("old.k1"));

    const auto answer = testing::AnswerEachUser(service_, kValue)(network_->GetCall(1));
    // Answered by hand since no script is set; the outcome is read right after, so it has to
    // arrive within this call.
    ASSERT_TRUE(network_->Answer(1, answer.answer));
    EXPECT_EQ(after->Codes(), std::vector<int>{0});
    EXPECT_TRUE(new_store->containsKey(c.user + ".k1"));
    EXPECT_FALSE(StoreOf("u1")->containsKey(c.user + ".k1"));
    // TearDown sees the last core and network alone, so each round ends its own core before the
    // next one replaces it.
    core_->Destroy();
  }
}

TEST_F(KonfaCoreTest, SwitchesToTheSameValueKeepTheStore) {
  ASSERT_TRUE(core_->Init());
  std::vector<int> codes;
  ASSERT_TRUE(core_->SwitchUserId("u1", Into(codes)));
  EXPECT_TRUE(log_->Contains("Switch user_id=[u1] success"));
  ASSERT_TRUE(core_->SwitchEnvironment("e", Into(codes)));
  ASSERT_TRUE(core_->SwitchHostEnvironment(KN_HOST_ENV_PRODUCTION, Into(codes)));
  EXPECT_EQ(factory_->CreatedNames().size(), 1u);
  // An empty user id becomes "default_user". That differs from u1, so a second store is opened;
  // the same call repeated below is then a switch to the current value and opens none.
  ASSERT_TRUE(core_->SwitchUserId("", Into(codes)));
  EXPECT_EQ(factory_->CreatedNames().back(), StoreName("default_user"));
  // Clears the line of the first empty switch, so the warning searched for below must come from
  // the repeated one.
  log_->Clear();
  ASSERT_TRUE(core_->SwitchUserId("", Into(codes)));
  EXPECT_EQ(factory_->CreatedNames().size(), 2u);
  const auto raw = log_->RawLines();
  EXPECT_TRUE(std::any_of(raw.begin(), raw.end(), [](const auto& line) {
    return line.level == kLogWarn &&
           line.message.find("Switch user_id=[default_user] success") != std::string::npos;
  }));
  // Five switches were made, and the ones that changed nothing must report 0 through the callback
  // too.
  EXPECT_EQ(codes, std::vector<int>(5, 0));
}

TEST_F(KonfaCoreTest, SwitchDeviceIdChangesOnlyTheDevice) {
  Serve();
  ASSERT_TRUE(core_->Init());
  ASSERT_EQ(Pull(), 0);
  std::vector<int> codes;
  // The device id is no part of the storage name, so the store and the cached value stay. The
  // change shows in the next request, and an empty id is sent as "default_device_id".
  ASSERT_TRUE(core_->SwitchDeviceId("d2", Into(codes)));
  EXPECT_EQ(codes, std::vector<int>{0});
  EXPECT_EQ(factory_->CreatedNames().size(), 1u);
  EXPECT_EQ(Value("u1.k1"), std::string("u1") + kValue);
  ASSERT_EQ(Pull(), 0);
  EXPECT_EQ(Sent(1)["pullParams"]["properties"]["lumid"].asString(), "d2");
  ASSERT_TRUE(core_->SwitchDeviceId("", Into(codes)));
  ASSERT_EQ(Pull(), 0);
  EXPECT_EQ(Sent(2)["pullParams"]["properties"]["lumid"].asString(), "default_device_id");
}

TEST_F(KonfaCoreTest, AStoreThatCannotBeMadeLeavesTheOldIdentity) {
  Serve();
  ASSERT_TRUE(core_->Init());
  ASSERT_EQ(Pull(), 0);
  factory_->FailFor(StoreName("u2"));
  std::vector<int> codes;
  // True means that the switch was accepted. The failure comes through the callback as 301, the
  // code Init logs when its store cannot be made.
  ASSERT_TRUE(core_->SwitchUserId("u2", Into(codes)));
  EXPECT_EQ(codes, std::vector<int>{301});
  EXPECT_EQ(Value("u1.k1"), std::string("u1") + kValue);
  ASSERT_EQ(Pull(), 0);  // still the old user, still sending
  EXPECT_EQ(SentUser(1), "u1");
}

TEST_F(KonfaCoreTest, SwitchesRefuseAnEmptyCallback) {
  ASSERT_TRUE(core_->Init());
  // The refusal comes before any work: the count below still shows the single store opened by
  // Init.
  EXPECT_FALSE(core_->SwitchUserId("u2", nullptr));
  EXPECT_FALSE(core_->SwitchDeviceId("d2", nullptr));
  EXPECT_FALSE(core_->SwitchEnvironment("e2", nullptr));
  EXPECT_FALSE(core_->SwitchHostEnvironment(KN_HOST_ENV_TEST, nullptr));
  EXPECT_TRUE(log_->Contains("Argument invalid"));
  EXPECT_EQ(factory_->CreatedNames().size(), 1u);
}

TEST_F(KonfaCoreTest, AListenerMaySwitchAgain) {
  Serve();
  ASSERT_TRUE(core_->Init());
  // From the switch's own callback (no switch lock held there)...
  std::vector<int> codes;
  // The outer code is recorded before the inner switch starts, so codes holds the u2 result first
  // and the u3 result second.
  ASSERT_TRUE(core_->SwitchUserId("u2", [&](int code) {
    codes.push_back(code);
    core_->SwitchUserId("u3", Into(codes));
  }));
  EXPECT_EQ(codes, (std::vector<int>{0, 0}));
  // ...and from a load report during a switch (told once the switch has
  // let go of its lock).
  auto listener = std::make_shared<InitListener>();
  core_->AddLocalDataInitListener(listener);
  // Adding the listener after Init already gave it load 1, so the switch to u4 is load 2 and
  // starts the one to u5. That is load 3, where the hook does nothing, so the chain ends.
  listener->hook = [&](int, size_t count) {
    if (count == 2) core_->SwitchUserId("u5", Into(codes));
  };
  ASSERT_TRUE(core_->SwitchUserId("u4", Into(codes)));
  ASSERT_EQ(Pull(), 0);
  EXPECT_EQ(SentUser(network_->CallCount() - 1), "u5");
  EXPECT_EQ(Value("u5.k1"), std::string("u5") + kValue);
  EXPECT_EQ(codes, std::vector<int>(4, 0));
}

TEST_F(KonfaCoreTest, DestroyEndsEveryPullAndRefusesEverythingAfter) {
  ASSERT_TRUE(core_->Init());
  // Read without a lock or a wait right after Destroy, so the outcomes must be reported before
  // Destroy returns.
  std::vector<std::string> order;
  std::atomic<bool> refused{true};
  auto make = [&](const std::string& name) {
    auto outcomes = std::make_shared<PullOutcomes>();
    // The name is copied because it is a parameter of make and gone when the hook runs; the other
    // captures are locals of the test.
    outcomes->SetHook([&, name](const PullOutcomes::Outcome&) {
      order.push_back(name);
      // Told with no lock held: calling back in is refused, not blocked.
      refused = refused && !core_->RequestFullRemoteData(std::make_shared<PullOutcomes>()) &&
                core_->GetKonfaDataByKey("k") == nullptr;
    });
    return outcomes;
  };
  auto a = make("a");
  auto b = make("b");
  auto c = make("c");
  // One pull of each kind: the first is in flight and the others are queued behind it. All must
  // end with 500, in the order they were requested.
  ASSERT_TRUE(core_->RequestFullRemoteData(a));
  ASSERT_TRUE(core_->RequestRemoteDataByKeys({"k"}, b));
  ASSERT_TRUE(core_->RequestBatchRemoteDataByScene({1}, c));
  core_->Destroy();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  for (const auto& outcomes : {a, b, c}) EXPECT_EQ(outcomes->Codes(), std::vector<int>{500});
  EXPECT_TRUE(refused);

  std::vector<int> codes;
  // Listener a is used again on purpose of the last check: its single code shows that a refused
  // pull reports nothing.
  EXPECT_FALSE(core_->RequestFullRemoteData(a));
  EXPECT_FALSE(core_->SwitchUserId("u2", Into(codes)));
  EXPECT_FALSE(core_->SwitchDeviceId("d", Into(codes)));
  EXPECT_TRUE(codes.empty());
  EXPECT_FALSE(core_->GetKonfaDataByKey("k", [](int, std::shared_ptr<KonfaData>) {
    ADD_FAILURE() << "called after Destroy";
  }));
  EXPECT_FALSE(core_->RemoveKonfaDataByKey("k"));
  EXPECT_TRUE(core_->GetKonfaAllDataMap().empty());
  // These calls return nothing to compare; the test needs them, and a second Destroy, to come back
  // without a crash.
  core_->AddDataChangeListener(nullptr);
  core_->AddLocalDataInitListener(std::make_shared<InitListener>());
  core_->Destroy();
  EXPECT_EQ(a->Codes().size(), 1u);
}

TEST_F(KonfaCoreTest, NoLogLineCarriesASecretOrAPayload) {
  Serve();
  ASSERT_TRUE(core_->Init());
  // The steps up to Destroy take the log through a full pull, a key pull, a read and a switch, so
  // each path has had the chance to write its lines.
  ASSERT_EQ(Pull(), 0);
  auto keys = std::make_shared<PullOutcomes>();
  ASSERT_TRUE(core_->RequestRemoteDataByKeys({"u1.k1"}, keys));
  ASSERT_TRUE(keys->WaitFor(1));
  core_->GetKonfaDataByKey("u1.k1");
  std::vector<int> codes;
  ASSERT_TRUE(core_->SwitchUserId("u2", Into(codes)));
  ASSERT_EQ(Pull(), 0);
  core_->Destroy();
  // Joined first so that no network thread is still at work while the calls and log lines are
  // searched.
  network_->JoinThreads();

  std::vector<std::string> secrets = {kAppKey, kValue, "pullParams", "cipher_text", "pull_key"};
  for (size_t i = 0; i < network_->CallCount(); ++i) {
    const FakeNetwork::Call call = network_->GetCall(i);
    secrets.push_back(call.key);
    secrets.push_back(call.payload.substr(20, 40));  // inside the wrapped key
    // The marker is 15 characters long, so the sum points at the first character of the encrypted
    // text.
    const size_t cipher = call.payload.find("\"cipher_text\":\"") + 15;
    secrets.push_back(call.payload.substr(cipher, 40));
    secrets.push_back("$" + SentUser(i) + "$" + build_settings::kPullSignWord);  // sign input
  }
  // Guards the loop below: with an empty log its checks would pass without having searched
  // anything.
  ASSERT_GT(log_->Lines().size(), 20u);
  for (const std::string& secret : secrets) {
    EXPECT_FALSE(log_->Contains(secret)) << "a log line holds [" << secret << "]";
  }
}

}  // namespace
}  // namespace konfa
