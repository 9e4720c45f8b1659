#include "konfa/konfa_mgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>

#include "konfa/core/internal/util/log.h"
#include "konfa/konfa_manager.h"
#include "platform/stop_event.h"
#include "tests/support/capture_log.h"
#include "tests/support/config_service.h"
#include "tests/support/event_counter.h"
#include "tests/support/eventually.h"
#include "tests/support/init_listener.h"
#include "tests/support/konfa_recorders.h"
#include "tests/support/watchdog.h"

namespace konfa {
namespace {

using ka::testing::ConfigService;
using ka::testing::EventCounter;
using ka::testing::PullRecorder;
using ka::testing::RecordingListener;
using std::chrono::steady_clock;

constexpr auto kPromptly = std::chrono::seconds(5);  // far below every wait it guards
const std::set<std::string> kSampleKeys = {"welcome.text", "limit.count", "res.banner"};

std::set<std::string> KeySet(const std::vector<std::string>& keys) {
  return std::set<std::string>(keys.begin(), keys.end());
}

Json::Value Params(const Json::Value& request) { return request["pull"]["pullParams"]; }

std::shared_ptr<platform::StopEvent> MakeEvent() {
  std::string error;
  std::shared_ptr<platform::StopEvent> event = platform::StopEvent::Create(&error);
  if (!event) throw std::runtime_error("no event: " + error);
  return event;
}

// Waits, with short polls, until `weak` has no owner left.
template <typename T>
bool WaitExpired(const std::weak_ptr<T>& weak) {
  return ka::testing::Eventually([&] { return weak.expired(); }, std::chrono::seconds(30),
                                 std::chrono::milliseconds(5));
}

// A store factory that makes no store: the core's Init fails.
class NoStoreFactory : public VANTKVStorageFactoryProtocol {
 public:
  std::shared_ptr<VANTKVStorageProtocol> createKVStorageWithName(std::string) override {
    return nullptr;
  }
  void initializeKVStorage(std::string) override {}
};

// A network whose requests stop their calling thread until the test opens
// the gate; they are never answered.
class GatedNetwork : public INetwork {
 public:
  void Request(KNHostEnvironment, int, const std::map<std::string, std::string>&,
               const std::map<std::string, std::string>&, const std::string&, const std::string&,
               std::weak_ptr<INetworkCallback>) override {
    entered.Add();
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
  }
  void ReportRequest(KNHostEnvironment, int, const std::map<std::string, std::string>&,
                     const std::map<std::string, std::string>&, const std::string&,
                     std::weak_ptr<INetworkCallback>) override {}
  std::string GetBaseUrl(KNHostEnvironment) override { return ""; }
  void CancelRequest() override {}

  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

  EventCounter entered;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A network that fails every request before Request returns.
class FailingAtOnceNetwork : public INetwork {
 public:
  void Request(KNHostEnvironment, int, const std::map<std::string, std::string>&,
               const std::map<std::string, std::string>&, const std::string&, const std::string&,
               std::weak_ptr<INetworkCallback> callback) override {
    if (auto answer = callback.lock()) answer->OnFail(NetworkResult(200, "refused at once"));
  }
  void ReportRequest(KNHostEnvironment, int, const std::map<std::string, std::string>&,
                     const std::map<std::string, std::string>&, const std::string&,
                     std::weak_ptr<INetworkCallback>) override {}
  std::string GetBaseUrl(KNHostEnvironment) override { return ""; }
  void CancelRequest() override {}
};

// A connectivity source that reports no internet, then internet once the
// test says so, then waits for the stop event.
class SwitchableSource : public platform::ConnectivitySource {
 public:
  explicit SwitchableSource(std::shared_ptr<platform::StopEvent> regain) : regain_(std::move(regain)) {}
  bool Watch(const platform::StopEvent& stop, platform::ConnectivityObserver& observer,
             std::string*) override {
    observer.OnConnectivityBaseline(0);
    while (!stop.IsSet() && !regain_->IsSet()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!stop.IsSet()) observer.OnConnectivityChanged(platform::kConnectivityIpv4Internet);
    stop.Wait();
    return true;
  }

 private:
  const std::shared_ptr<platform::StopEvent> regain_;
};

class KonfaMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int runs = 0;
    run_ = ++runs;
    config_path_ = dir_.Join("service.json");
    ka::testing::WriteServiceConfig(config_path_, ka::testing::SampleServiceConfig());
    ka::testing::ConfigServiceOptions options;
    options.config_path = config_path_;
    service_ = std::make_unique<ConfigService>(options);
    address_ = std::make_unique<ka::testing::ScopedServiceAddress>(service_->BaseUrl());
  }

  void TearDown() override {
    service_->ReleaseStalls();
    EXPECT_TRUE(ka::testing::WaitForNetworkIdle()) << "network threads left behind";
    SetLogDelegate({});
  }

  // Each user has a store of its own: stores outlive the test (and a
  // repeated run of it in one process).
  KonfaConfig Config(const std::string& user_suffix = "") const {
    KonfaConfig config;
    config.app_id = ka::testing::kTestAppId;
    config.app_key = ka::testing::kTestAppKey;
    config.user_id = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                     "-" + std::to_string(run_) + user_suffix;
    config.update_interval = 3600;
    return config;
  }
  DependencyInjector Injector() const {
    DependencyInjector injector;
    injector.log = log_;
    return injector;
  }
  std::string Root() const { return dir_.Join("store"); }

  // Requests the service received from `user`, in order.
  std::vector<Json::Value> RequestsOf(const std::string& user) const {
    std::vector<Json::Value> found;
    for (const Json::Value& request : service_->Requests()) {
      if (Params(request)["properties"]["guid"].asString() == user) found.push_back(request);
    }
    return found;
  }

  std::shared_ptr<testing::CaptureLog> log_ = std::make_shared<testing::CaptureLog>();
  int run_ = 0;
  ka::testing::TempDir dir_;
  std::string config_path_;
  std::unique_ptr<ConfigService> service_;
  std::unique_ptr<ka::testing::ScopedServiceAddress> address_;
};

TEST_F(KonfaMgrTest, FacadeStampsItsVersionAndCopiesShareOneManager) {
  KonfaConfig config = Config();
  config.sdk_version = "9.9.9";
  auto service = std::make_shared<KonfaService>();
  EXPECT_EQ(service->GetSDKVersion(), "0.3.0");
  ASSERT_TRUE(service->Init(Root(), config, Injector()));
  EXPECT_EQ(config.sdk_version, "9.9.9") << "the caller's record is not changed";

  KonfaService copy(*service);
  service->Destroy();
  PullRecorder destroyed;
  PullRecorder shared;
  EXPECT_TRUE(service->RequestFullRemoteData({}, destroyed.Callback()));
  EXPECT_TRUE(copy.RequestFullRemoteData({}, shared.Callback()));
  ASSERT_EQ(destroyed.Results().size(), 1u) << "answered at once on the calling thread";
  EXPECT_EQ(destroyed.Results()[0].code, 501);
  ASSERT_TRUE(shared.WaitFor(1));
  EXPECT_EQ(shared.Results()[0].code, 0) << "the copy still drives the manager";
  EXPECT_EQ(KeySet(shared.Results()[0].keys), kSampleKeys);

  const auto requests = RequestsOf(config.user_id);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(Params(requests[0])["properties"]["sdkVersion"].asString(), "0.3.0");

  EXPECT_FALSE(service->Init(Root(), config, Injector())) << "a destroyed facade stays destroyed";
  copy.Destroy();
  PullRecorder after;
  copy.RequestFullRemoteData({}, after.Callback());
  ASSERT_EQ(after.Results().size(), 1u);
  EXPECT_EQ(after.Results()[0].code, 501);
}

TEST_F(KonfaMgrTest, StartFlagsStartWhatTheyNameInOrder) {
  const struct {
    int flags;
    int interval;
    bool periodic;
    bool monitor;
    bool start_pull;
  } cases[] = {
      {0, 3600, false, false, false}, {4, 3600, false, false, false},
      {1, 3600, false, false, true},  {3, 3600, true, false, true},
      {11, 3600, true, true, true},   {8, 3600, false, true, false},
      {2, 0, false, false, false},  // an interval of 0 is refused
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.flags) + "-" + std::to_string(c.interval);
    SCOPED_TRACE("flags and interval " + name);
    KonfaConfig config = Config("-" + name);
    config.start_flags = c.flags;
    config.update_interval = c.interval;
    config.custom_properties = {{"source", "init"}};
    auto manager = std::make_shared<KonfaManager>();
    ASSERT_TRUE(manager->Init(Root(), config, Injector()));
    EXPECT_EQ(manager->IsScheduledPullRunning(), c.periodic);
    EXPECT_EQ(manager->IsNetworkMonitorRunning(), c.monitor);

    // A marker pull queues behind a start pull, so once it has answered
    // the service has seen everything Init sent.
    PullRecorder marker;
    manager->RequestRemoteDataByKeys({"limit.count"}, {{"source", "marker"}}, marker.Callback());
    ASSERT_TRUE(marker.WaitFor(1));
    const auto requests = RequestsOf(config.user_id);
    ASSERT_EQ(requests.size(), c.start_pull ? 2u : 1u);
    if (c.start_pull) {
      EXPECT_EQ(requests[0]["pull"]["pullType"].asInt(), 4);
      EXPECT_EQ(Params(requests[0])["customProperties"]["source"].asString(), "init");
    }
    // The holder takes itself out of the list just after its callback.
    ka::testing::Eventually([&] { return manager->PendingPullCount() == 0; },
                            std::chrono::seconds(30), std::chrono::milliseconds(1));
    EXPECT_EQ(manager->PendingPullCount(), 0u);
  }
}

TEST_F(KonfaMgrTest, PullsOfEachKindReadsAndListeners) {
  auto service = std::make_shared<KonfaService>();
  auto listener = std::make_shared<RecordingListener>();
  service->AddDataChangeListener(listener);
  const KonfaConfig config = Config();
  ASSERT_TRUE(service->Init(Root(), config, Injector()));

  PullRecorder full;
  EXPECT_TRUE(service->RequestFullRemoteData({{"channel", "a"}}, full.Callback()));
  ASSERT_TRUE(full.WaitFor(1));
  EXPECT_EQ(full.Results()[0].code, 0);
  EXPECT_EQ(full.Results()[0].second, 0);
  EXPECT_EQ(KeySet(full.Results()[0].keys), kSampleKeys);
  EXPECT_NE(full.Results()[0].thread, std::this_thread::get_id());
  ASSERT_TRUE(listener->WaitFor("all", 1));
  EXPECT_EQ(listener->Count("add "), 3u);
  EXPECT_EQ(listener->Count("add limit.count=42"), 1u);
  EXPECT_EQ(listener->Count("biz "), 1u);

  // The single forms send what the list forms send.
  PullRecorder pulls;
  service->RequestBatchRemoteDataByScene(7, {}, pulls.Callback());
  service->RequestBatchRemoteDataByScenes({7}, {}, pulls.Callback());
  service->RequestSingleRemoteDataByKey("limit.count", {}, pulls.Callback());
  service->RequestRemoteDataByKeys({"limit.count"}, {}, pulls.Callback());
  ASSERT_TRUE(pulls.WaitFor(4));
  for (const auto& result : pulls.Results()) EXPECT_EQ(result.code, 0);
  const auto requests = RequestsOf(config.user_id);
  ASSERT_EQ(requests.size(), 5u);
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(requests[i]["pull"]["pullType"].asInt(), 2);
    EXPECT_EQ(Params(requests[i])["groupIDs"], Params(requests[1])["groupIDs"]);
    EXPECT_EQ(requests[i]["answered_keys"][0].asString(), "res.banner");
  }
  for (size_t i : {3u, 4u}) {
    EXPECT_EQ(requests[i]["pull"]["pullType"].asInt(), 3);
    EXPECT_EQ(Params(requests[i])["keys"], Params(requests[3])["keys"]);
    EXPECT_EQ(requests[i]["answered_keys"][0].asString(), "limit.count");
  }

  const auto item = service->SyncGetKonfaDataByKey("limit.count");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->intValue(), 42);
  int read_code = -1;
  EXPECT_TRUE(service->GetKonfaDataByKey("welcome.text", [&](int code, std::shared_ptr<KonfaData> d) {
    read_code = code;
    EXPECT_EQ(d->config_value, "Hello");
  }));
  EXPECT_EQ(read_code, 0);
  EXPECT_EQ(service->SyncGetKonfaAllDataMap().size(), 3u);
  EventCounter map_read;
  EXPECT_TRUE(service->GetKonfaAllDataMap([&](int code, KonfaDataMap map) {
    EXPECT_EQ(code, 0);
    EXPECT_EQ(map.size(), 3u);
    map_read.Add();
  }));
  ASSERT_TRUE(map_read.WaitFor(1));
  EXPECT_TRUE(service->RemoveKonfaDataByKey("limit.count"));
  EXPECT_EQ(service->SyncGetKonfaDataByKey("limit.count"), nullptr);
  service->Destroy();
}

TEST_F(KonfaMgrTest, PeriodicPullSendsTheHostsLastPropertiesAndStopsAtOnce) {
  auto manager = std::make_shared<KonfaManager>();
  const KonfaConfig config = Config();
  ASSERT_TRUE(manager->Init(Root(), config, Injector()));
  PullRecorder host;
  manager->RequestFullRemoteData({{"channel", "host"}}, host.Callback());
  ASSERT_TRUE(host.WaitFor(1));

  manager->SetUpdateInterval(1);
  EXPECT_TRUE(manager->IsScheduledPullRunning());
  ASSERT_TRUE(service_->WaitForRecords(2));
  const auto requests = RequestsOf(config.user_id);
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[1]["pull"]["pullType"].asInt(), 4);
  EXPECT_EQ(Params(requests[1])["customProperties"]["channel"].asString(), "host");
  EXPECT_TRUE(log_->Contains("schedule pull timestamp:"));

  manager->SetUpdateInterval(0);
  EXPECT_TRUE(log_->Contains("update interval 0 refused"));
  EXPECT_TRUE(manager->IsScheduledPullRunning()) << "a refused interval leaves the loop running";

  manager->SetUpdateInterval(3600);
  const auto before = steady_clock::now();
  manager.reset();
  EXPECT_LT(steady_clock::now() - before, kPromptly) << "destroy ends the wait at once";
}

TEST_F(KonfaMgrTest, RegainedNetworkPullsWithTheInitProperties) {
  auto regain = MakeEvent();
  auto manager = std::make_shared<KonfaManager>(
      [regain] { return std::make_unique<SwitchableSource>(regain); });
  KonfaConfig config = Config();
  config.start_flags = 8;
  config.custom_properties = {{"channel", "init"}};
  ASSERT_TRUE(manager->Init(Root(), config, Injector()));
  PullRecorder host;
  manager->RequestFullRemoteData({{"channel", "host"}}, host.Callback());
  ASSERT_TRUE(host.WaitFor(1));

  regain->Set();
  ASSERT_TRUE(service_->WaitForRecords(2));
  const auto requests = RequestsOf(config.user_id);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["pull"]["pullType"].asInt(), 4);
  EXPECT_EQ(Params(requests[1])["customProperties"]["channel"].asString(), "init");
  EXPECT_TRUE(log_->Contains("Network changed, requesting full remote data..."));
}

// The fan-out alone: no core is needed to call the manager's listener side.
TEST_F(KonfaMgrTest, HostListenersHearEachEventOncePerEntry) {
  auto manager = std::make_shared<KonfaManager>();
  SetLogDelegate(log_);
  struct Thrower : RecordingListener {
    void OnDataChange(std::string, KonfaData, KonfaData) override {
      throw std::runtime_error("listener broke");
    }
    void OnAllDataUpdated() override { throw 7; }
  };
  auto twice = std::make_shared<RecordingListener>();
  auto thrower = std::make_shared<Thrower>();
  auto last = std::make_shared<RecordingListener>();
  manager->AddDataChangeListener(twice);
  manager->AddDataChangeListener(thrower);
  manager->AddDataChangeListener(twice);
  manager->AddDataChangeListener(last);
  manager->AddDataChangeListener(nullptr);

  KonfaData old_data("k");
  old_data.config_value = "1";
  KonfaData new_data("k");
  new_data.config_value = "2";
  manager->OnDataChange("k", old_data, new_data);
  manager->OnAllDataUpdated();
  EXPECT_EQ(twice->Events(), (std::vector<std::string>{"change k 1->2", "change k 1->2", "all", "all"}));
  EXPECT_EQ(last->Events(), (std::vector<std::string>{"change k 1->2", "all"}));
  EXPECT_TRUE(log_->Contains("Exception in OnDataChange: listener broke"));
  EXPECT_TRUE(log_->Contains("Unknown exception in OnAllDataUpdated"));

  // One removal takes out both entries; a listener may remove itself from
  // inside its own call.
  manager->RemoveDataChangeListener(twice);
  struct SelfRemover : RecordingListener {
    std::weak_ptr<KonfaManager> manager;
    std::weak_ptr<SelfRemover> self;
    void OnDataDelete(std::string key) override {
      RecordingListener::OnDataDelete(key);
      manager.lock()->RemoveDataChangeListener(self.lock());
    }
  };
  auto remover = std::make_shared<SelfRemover>();
  remover->manager = manager;
  remover->self = remover;
  manager->AddDataChangeListener(remover);
  manager->OnDataDelete("k");
  manager->OnDataDelete("k");
  EXPECT_EQ(twice->Events().size(), 4u);
  EXPECT_EQ(remover->Events(), std::vector<std::string>{"delete k"});
  EXPECT_EQ(last->Count("delete k"), 2u);
}

TEST_F(KonfaMgrTest, SwitchesReachTheCore) {
  auto service = std::make_shared<KonfaService>();
  const KonfaConfig config = Config();
  ASSERT_TRUE(service->Init(Root(), config, Injector()));
  PullRecorder full;
  service->RequestFullRemoteData({}, full.Callback());
  ASSERT_TRUE(full.WaitFor(1));
  ASSERT_NE(service->SyncGetKonfaDataByKey("welcome.text"), nullptr);

  std::vector<int> codes;
  const auto record = [&codes](int code) { codes.push_back(code); };
  EXPECT_TRUE(service->SwitchUserId(config.user_id + "-other", record));
  EXPECT_EQ(service->SyncGetKonfaDataByKey("welcome.text"), nullptr) << "the other user's store";
  EXPECT_TRUE(service->SwitchUserId(config.user_id, record));
  EXPECT_NE(service->SyncGetKonfaDataByKey("welcome.text"), nullptr) << "back to the first store";
  EXPECT_TRUE(service->SwitchDeviceId("device-2", record));
  EXPECT_TRUE(service->SwitchEnvironment("staging", record));
  EXPECT_TRUE(service->SwitchHostEnvironment(KN_HOST_ENV_TEST, record));
  EXPECT_EQ(codes, (std::vector<int>{0, 0, 0, 0, 0}));

  PullRecorder after;
  service->RequestFullRemoteData({}, after.Callback());
  ASSERT_TRUE(after.WaitFor(1));
  EXPECT_EQ(after.Results()[0].code, 0);
  const auto requests = RequestsOf(config.user_id);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["pull"]["env"].asString(), "staging");
  EXPECT_EQ(Params(requests[1])["properties"]["lumid"].asString(), "device-2");
}

// Before Init (no core) and after Destroy (no manager) every call answers
// at once, on the calling thread.
TEST_F(KonfaMgrTest, CallsWithoutACoreAnswer501) {
  SetLogDelegate(log_);
  KonfaService destroyed;
  destroyed.Destroy();
  KonfaService fresh;
  for (KonfaService* service : {&fresh, &destroyed}) {
    SCOPED_TRACE(service == &fresh ? "before Init" : "after Destroy");
    log_->Clear();
    std::vector<int> codes;
    EXPECT_TRUE(service->GetKonfaDataByKey("k", [&](int code, std::shared_ptr<KonfaData> data) {
      codes.push_back(code);
      EXPECT_EQ(data, nullptr);
    }));
    EXPECT_EQ(service->SyncGetKonfaDataByKey("k"), nullptr);
    EXPECT_FALSE(service->RemoveKonfaDataByKey("k"));
    EXPECT_FALSE(service->GetKonfaAllDataMap([&](int code, KonfaDataMap map) {
      codes.push_back(code);
      EXPECT_TRUE(map.empty());
    }));
    EXPECT_TRUE(service->SyncGetKonfaAllDataMap().empty());
    PullRecorder pulls;
    EXPECT_TRUE(service->RequestFullRemoteData({}, pulls.Callback()));
    EXPECT_TRUE(service->RequestBatchRemoteDataByScene(5, {}, pulls.Callback()));
    EXPECT_TRUE(service->RequestBatchRemoteDataByScenes({5}, {}, pulls.Callback()));
    EXPECT_TRUE(service->RequestSingleRemoteDataByKey("k", {}, pulls.Callback()));
    EXPECT_TRUE(service->RequestRemoteDataByKeys({"k"}, {}, pulls.Callback()));
    EXPECT_TRUE(service->RequestFullRemoteData({}, nullptr)) << "an empty callback is skipped";
    const auto record = [&codes](int code) { codes.push_back(code); };
    EXPECT_FALSE(service->SwitchUserId("u", record));
    EXPECT_FALSE(service->SwitchDeviceId("d", record));
    EXPECT_FALSE(service->SwitchEnvironment("e", record));
    EXPECT_FALSE(service->SwitchHostEnvironment(KN_HOST_ENV_TEST, record));
    EXPECT_FALSE(service->SwitchUserId("u", nullptr));
    service->clearAllCache();
    service->SetZelBizSettings(KonfaZelBizSettings());
    service->SetUpdateInterval(60);
    service->AddLocalDataInitListener(nullptr);
    service->AddDataChangeListener(std::make_shared<RecordingListener>());

    EXPECT_EQ(codes, (std::vector<int>{501, 501, 501, 501, 501, 501}));
    ASSERT_EQ(pulls.Results().size(), 5u);
    for (const auto& result : pulls.Results()) {
      EXPECT_EQ(result.code, 501);
      EXPECT_EQ(result.second, 0);
      EXPECT_TRUE(result.keys.empty());
      EXPECT_EQ(result.thread, std::this_thread::get_id());
    }
    std::set<std::string> functions;
    for (const auto& raw : log_->RawLines()) {
      if (raw.message == "[Konfa]->konfa_ is null") {
        EXPECT_EQ(raw.level, kLogError);
        functions.insert(raw.function);
      }
    }
    EXPECT_EQ(functions,
              (std::set<std::string>{"GetKonfaDataByKey", "RemoveKonfaDataByKey",
                                     "GetKonfaAllDataMap", "SyncGetKonfaAllDataMap",
                                     "RequestFullRemoteData", "RequestBatchRemoteDataByScene",
                                     "RequestRemoteDataByKeys", "SwitchUserId", "SwitchDeviceId",
                                     "SwitchEnvironment", "SwitchHostEnvironment", "clearAllCache",
                                     "SetZelBizSettings", "SetUpdateInterval"}));
  }
  EXPECT_FALSE(fresh.GetSDKVersion().empty());
}

// A local-data-init listener added before Init waits in the manager and
// hears the first load; one removed before Init hears nothing.
TEST_F(KonfaMgrTest, InitListenersAddedBeforeInitHearTheFirstLoad) {
  auto kept = std::make_shared<testing::InitListener>();
  auto removed = std::make_shared<testing::InitListener>();
  KonfaService service;
  service.AddLocalDataInitListener(kept);
  service.AddLocalDataInitListener(removed);
  service.AddLocalDataInitListener(kept);
  service.RemoveLocalDataInitListener(removed);
  ASSERT_TRUE(service.Init(Root(), Config(), Injector()));
  EXPECT_EQ(kept->Codes(), std::vector<int>{0}) << "told once, by the time Init returned";
  EXPECT_TRUE(removed->Codes().empty());
  EXPECT_TRUE(service.SwitchUserId(Config().user_id + "-2", [](int) {}));
  EXPECT_EQ(kept->Codes(), (std::vector<int>{0, 0}));
}

// Destroy while a host listener runs on the network thread: it returns once that call has returned, and no callback of the
// client runs after it (the listener sleeps; a flag is set after Destroy).
TEST_F(KonfaMgrTest, DestroyWaitsForHostCallbacksAndNoneRunsAfter) {
  ka::testing::Watchdog watchdog(std::chrono::seconds(150), "Destroy with a listener running");
  auto service = std::make_shared<KonfaService>();
  ASSERT_TRUE(service->Init(Root(), Config(), Injector()));
  std::atomic<bool> destroyed{false};
  std::atomic<int> late{0};
  EventCounter entered;
  struct Sleepy : RecordingListener {
    std::function<void()> step;
    void OnDataAdd(std::string key, KonfaData data) override {
      step();
      RecordingListener::OnDataAdd(std::move(key), std::move(data));
    }
  };
  auto listener = std::make_shared<Sleepy>();
  listener->step = [&] {
    if (destroyed) ++late;
    entered.Add();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (destroyed) ++late;
  };
  service->AddDataChangeListener(listener);
  PullRecorder pulls;
  service->RequestFullRemoteData({}, pulls.Callback());
  ASSERT_TRUE(entered.WaitFor(1));
  service->Destroy();
  destroyed = true;
  ASSERT_TRUE(ka::testing::WaitForNetworkIdle());
  EXPECT_EQ(late, 0) << "a listener ran after the last Destroy returned";
  EXPECT_TRUE(pulls.Results().empty()) << "the pull was not answered by Destroy";
}

TEST_F(KonfaMgrTest, RefusedPullsLeaveNoHolderAndCallNoCallback) {
  auto manager = std::make_shared<KonfaManager>();
  ASSERT_TRUE(manager->Init(Root(), Config(), Injector()));
  PullRecorder refused;
  manager->RequestRemoteDataByKeys({}, {}, refused.Callback());
  EXPECT_EQ(manager->PendingPullCount(), 0u);
  EXPECT_TRUE(log_->Contains("RequestRemoteDataByKeys fail"));

  // A core whose Init failed refuses every pull; the flags still start.
  auto failed = std::make_shared<KonfaManager>();
  KonfaConfig config = Config("-failed");
  config.start_flags = 3;
  DependencyInjector injector = Injector();
  injector.kv_factory = std::make_shared<NoStoreFactory>();
  EXPECT_FALSE(failed->Init(Root(), config, injector));
  EXPECT_TRUE(log_->Contains("KonfaService init fail"));
  EXPECT_TRUE(failed->IsScheduledPullRunning());
  EXPECT_TRUE(log_->Contains("RequestFullRemoteData fail")) << "the start pull is only logged";
  failed->RequestFullRemoteData({}, refused.Callback());
  failed->RequestBatchRemoteDataByScene({5}, {}, refused.Callback());
  EXPECT_EQ(failed->PendingPullCount(), 0u);
  EXPECT_TRUE(refused.Results().empty());

  // A second Init changes nothing and gives the first one's result.
  EXPECT_FALSE(failed->Init(Root(), Config("-second"), Injector()));
  EXPECT_TRUE(log_->Contains("Init was called before"));
  failed->RequestFullRemoteData({}, refused.Callback());
  EXPECT_TRUE(refused.Results().empty());
}

// A failure the core reports before its pull call returns still finds the
// holder listed, and takes it out.
TEST_F(KonfaMgrTest, ImmediateFailuresLeaveNoHolder) {
  auto manager = std::make_shared<KonfaManager>();
  DependencyInjector injector = Injector();
  injector.network = std::make_shared<FailingAtOnceNetwork>();
  ASSERT_TRUE(manager->Init(Root(), Config(), injector));
  PullRecorder pulls;
  manager->RequestFullRemoteData({}, pulls.Callback());
  manager->RequestBatchRemoteDataByScene({5}, {}, pulls.Callback());
  manager->RequestRemoteDataByKeys({"k"}, {}, pulls.Callback());
  ASSERT_EQ(pulls.Results().size(), 3u);
  for (const auto& result : pulls.Results()) {
    EXPECT_EQ(result.code, 200);
    EXPECT_EQ(result.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(manager->PendingPullCount(), 0u);
}

TEST_F(KonfaMgrTest, DestroyWithPullsInFlightReturnsPromptly) {
  auto service = std::make_shared<KonfaService>();
  ASSERT_TRUE(service->Init(Root(), Config(), Injector()));
  PullRecorder pulls;
  service->RequestFullRemoteData({{"service_fault", "stall"}}, pulls.Callback());
  service->RequestSingleRemoteDataByKey("limit.count", {}, pulls.Callback());
  ASSERT_TRUE(service_->WaitForRecords(1)) << "the stall has begun";
  const auto before = steady_clock::now();
  service->Destroy();
  service.reset();
  EXPECT_LT(steady_clock::now() - before, kPromptly);
  service_->ReleaseStalls();
  ASSERT_TRUE(ka::testing::WaitForNetworkIdle());
  EXPECT_TRUE(pulls.Results().empty()) << "nobody is left to answer";
}

// The manager's last owner lets go on one of the manager's own threads: a
// network thread (in the pull callback), the periodic thread or the monitor
// thread (inside their pulls).
TEST_F(KonfaMgrTest, LastOwnerMayLetGoOnTheManagersOwnThreads) {
  {
    SCOPED_TRACE("network thread");
    auto manager = std::make_shared<KonfaManager>();
    ASSERT_TRUE(manager->Init(Root(), Config("-network"), Injector()));
    const std::weak_ptr<KonfaManager> watch = manager;
    EventCounter called;
    auto* owner = &manager;
    manager->RequestFullRemoteData({}, [owner, &called](int, int, KonfaDataList) {
      owner->reset();
      called.Add();
    });
    ASSERT_TRUE(called.WaitFor(1));
    EXPECT_TRUE(WaitExpired(watch));
  }
  {
    SCOPED_TRACE("network thread, in a host listener");
    auto manager = std::make_shared<KonfaManager>();
    ASSERT_TRUE(manager->Init(Root(), Config("-listener"), Injector()));
    const std::weak_ptr<KonfaManager> watch = manager;
    struct Releaser : RecordingListener {
      std::shared_ptr<KonfaManager>* owner = nullptr;
      void OnDataAdd(std::string key, KonfaData data) override {
        if (owner != nullptr) owner->reset();
        owner = nullptr;
        RecordingListener::OnDataAdd(std::move(key), std::move(data));
      }
    };
    auto releaser = std::make_shared<Releaser>();
    releaser->owner = &manager;
    manager->AddDataChangeListener(releaser);
    manager->RequestFullRemoteData({}, nullptr);
    ASSERT_TRUE(releaser->WaitFor("add ", 1));
    EXPECT_TRUE(WaitExpired(watch));
  }
  for (const bool periodic : {true, false}) {
    SCOPED_TRACE(periodic ? "periodic thread" : "monitor thread");
    auto regain = MakeEvent();
    auto manager = std::make_shared<KonfaManager>(
        [regain] { return std::make_unique<SwitchableSource>(regain); });
    auto network = std::make_shared<GatedNetwork>();
    DependencyInjector injector = Injector();
    injector.network = network;
    KonfaConfig config = Config(periodic ? "-periodic" : "-monitor");
    config.start_flags = periodic ? 2 : 8;
    config.update_interval = 1;
    ASSERT_TRUE(manager->Init(Root(), config, injector));
    if (!periodic) regain->Set();
    // The pull holds the manager while the network keeps its thread.
    ASSERT_TRUE(network->entered.WaitFor(1));
    const std::weak_ptr<KonfaManager> watch = manager;
    manager.reset();
    EXPECT_FALSE(watch.expired());
    network->Open();
    EXPECT_TRUE(WaitExpired(watch));
  }
}

// No line carries the application key (nor so the sign input, which holds
// it), a request key, an item's value or a whole payload, across init,
// pulls, a switch and destroy. (The sign itself may be logged.)
TEST_F(KonfaMgrTest, LogsCarryNoSecretsValuesOrPayloads) {
  const std::string app_key = "SENTINEL-APP-KEY-7f3a";
  Json::Value file = ka::testing::SampleServiceConfig();
  file["apps"][0]["key"] = app_key;
  for (Json::Value& item : file["items"]) {
    if (item.isMember("value") && item["value"].isString()) {
      item["value"] = "SENTINEL-VALUE-" + item["key"].asString();
    }
  }
  ka::testing::WriteServiceConfig(config_path_, file);

  auto log = std::make_shared<testing::CaptureLog>(kLogTrace);
  KonfaConfig config = Config();
  config.app_key = app_key;
  config.start_flags = 3;
  config.custom_properties = {{"token", "SENTINEL-PROPERTY"}};
  DependencyInjector injector;
  injector.log = log;
  auto service = std::make_shared<KonfaService>();
  ASSERT_TRUE(service->Init(Root(), config, injector));
  PullRecorder pulls;
  service->RequestFullRemoteData(config.custom_properties, pulls.Callback());
  service->RequestBatchRemoteDataByScene(5, {}, pulls.Callback());
  service->RequestSingleRemoteDataByKey("limit.count", {}, pulls.Callback());
  ASSERT_TRUE(pulls.WaitFor(3));
  for (const auto& result : pulls.Results()) ASSERT_EQ(result.code, 0);
  ASSERT_NE(service->SyncGetKonfaDataByKey("welcome.text"), nullptr);
  EXPECT_TRUE(service->SwitchUserId("someone-else", [](int) {}));
  service->Destroy();
  service.reset();
  ASSERT_TRUE(ka::testing::WaitForNetworkIdle());

  std::vector<std::string> secrets = {app_key, "SENTINEL-VALUE-", "SENTINEL-PROPERTY",
                                      "cipher_text", "pull_key", "\"pullParams\"",
                                      "\"configs\""};
  const auto requests = RequestsOf(config.user_id);
  ASSERT_EQ(requests.size(), 4u);
  for (const Json::Value& request : requests) secrets.push_back(request["request_key"].asString());
  ASSERT_FALSE(log->Lines().empty());
  for (const std::string& line : log->Lines()) {
    for (const std::string& secret : secrets) {
      ASSERT_FALSE(secret.empty());
      EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in: " << line;
    }
  }
}

}  // namespace
}  // namespace konfa
