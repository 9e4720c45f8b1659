#include "assetra/core/config_fetch/assetra_config_fetch_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "assetra/core/local/assetra_res_refresh_listener.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"
#include "konfa/core/internal/konfa.h"
#include "konfa/deps_impl/kv/konfa_tessel_factory_impl.h"
#include "konfa/deps_impl/network_task.h"
#include "tests/support/assetra_capture_log.h"
#include "tests/support/config_service.h"
#include "tests/support/temp_dir.h"

namespace {

using ka::testing::ConfigService;
using ModelMap = AssetraConfigFetchManager::ModelMap;
using ErrorPtr = std::shared_ptr<AssetraError>;
using RecordPtr = std::shared_ptr<AssetraConfigItem>;

constexpr char kSecret[] = "secret-key-7f3a91";

// The device id is the client's user id, part of its store's name: each
// test has stores of its own (stores outlive a test in the process).
std::string TestDevice() {
  return std::string("device-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Every call of the callbacks it hands out, with the thread it ran on.
// The callbacks co-own the state: one that runs late touches nothing freed.
template <typename... Args>
class Recorder {
 public:
  using Call = std::tuple<std::decay_t<Args>...>;

  std::function<void(Args...)> Callback() const {
    return [state = state_](Args... args) {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->calls.emplace_back(Call(args...), std::this_thread::get_id());
      state->cv.notify_all();
    };
  }
  bool WaitFor(size_t count, std::chrono::seconds timeout = std::chrono::seconds(30)) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->cv.wait_for(lock, timeout, [&] { return state_->calls.size() >= count; });
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->calls.size();
  }
  Call Get(size_t index = 0) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->calls.at(index).first;
  }
  std::thread::id Thread(size_t index = 0) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->calls.at(index).second;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<Call, std::thread::id>> calls;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

using ConfigRecorder = Recorder<RecordPtr, ErrorPtr>;
using SceneRecorder = Recorder<std::vector<std::string>, ErrorPtr>;
using KeysRecorder = Recorder<ModelMap, ErrorPtr>;
using AllRecorder = Recorder<ModelMap>;
using CodeRecorder = Recorder<int>;

::testing::AssertionResult IsError(const ErrorPtr& error, const std::string& domain, int code,
                                   const std::string& infoKey, const std::string& text) {
  if (!error) return ::testing::AssertionFailure() << "no error";
  const auto info = error->userInfo();
  const auto found = info.find(infoKey);
  if (error->domain() != domain || error->code() != code || found == info.end() ||
      found->second != text) {
    return ::testing::AssertionFailure()
           << "error " << error->domain() << " " << error->code() << " "
           << error->localizedDescription();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult IsFetchError(const ErrorPtr& error, int code, const std::string& text) {
  return IsError(error, "AssetraErrorDomain", code, "message", text);
}

::testing::AssertionResult IsLocalResError(const ErrorPtr& error, int code,
                                           const std::string& text) {
  return IsError(error, "AssetraLocalResErrorDomain", code, "LocalizedDescription", text);
}

template <typename Map>
std::set<std::string> KeysOf(const Map& map) {
  std::set<std::string> keys;
  for (const auto& entry : map) keys.insert(entry.first);
  return keys;
}

std::vector<std::string> TextList(const Json::Value& array) {
  std::vector<std::string> texts;
  for (const Json::Value& element : array) texts.push_back(element.asString());
  return texts;
}

Json::Value Record(const std::string& id, int version) {
  Json::Value record(Json::objectValue);
  record["id"] = id;
  record["version"] = version;
  record["md5"] = "0123456789abcdef0123456789abcdef";
  record["downloadUrl"] = "https://cdn.invalid/" + std::to_string(version) + ".zip";
  return record;
}

Json::Value ResourceItem(const std::string& key, const Json::Value& value,
                         std::vector<int> scenes) {
  Json::Value item(Json::objectValue);
  item["key"] = key;
  item["type"] = 4;
  item["value"] = value;
  for (const int scene : scenes) item["scenes"].append(scene);
  return item;
}

// Resource records as the service holds them: two usable ones (the first
// with a secret and local paths of its own choosing), one whose id cannot
// name a folder, one with an empty value.
Json::Value ServiceFile() {
  Json::Value file(Json::objectValue);
  Json::Value app(Json::objectValue);
  app["id"] = ka::testing::kTestAppId;
  app["key"] = ka::testing::kTestAppKey;
  file["apps"].append(app);
  file["context"] = "context-1";

  Json::Value banner = Record("banner", 3);
  banner["secretKey"] = kSecret;
  banner["relativeLocalPath"] = "/../../home/victim";
  banner["sourceRelativeLocalPath"] = "/etc/passwd";
  file["items"].append(ResourceItem("banner", banner, {5}));
  file["items"].append(ResourceItem("icon", Record("icon", 1), {5}));
  file["items"].append(ResourceItem("evil", Record("../evil", 1), {5}));
  file["items"].append(ResourceItem("blank", "", {6}));
  return file;
}

// A store factory that makes no store: the service's Init fails.
class NoStoreFactory : public VANTKVStorageFactoryProtocol {
 public:
  std::shared_ptr<VANTKVStorageProtocol> createKVStorageWithName(std::string) override {
    return nullptr;
  }
  void initializeKVStorage(std::string) override {}
};

class RecordingRefreshListener : public AssetraResRefreshListener {
 public:
  void onResConfigInfoPullTypeAllFinished(ModelMap models) override {
    if (during) during();
    calls.Callback()(std::move(models));
  }
  AllRecorder calls;
  std::function<void()> during;
};

class AssetraConfigFetchManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = assetra::testing::InstallCaptureLog();
    configPath_ = dir_.Join("service.json");
    ka::testing::WriteServiceConfig(configPath_, ServiceFile());
    ka::testing::ConfigServiceOptions options;
    options.config_path = configPath_;
    service_ = std::make_unique<ConfigService>(options);
    address_ = std::make_unique<ka::testing::ScopedServiceAddress>(service_->BaseUrl());

    param_ = std::make_shared<AssetraParam>();
    param_->appVersion = "2.4.0";
    param_->lumid = TestDevice();
    param_->deviceType = "pc";
    param_->systemVersion = "12";
    param_->kvRootPath = dir_.Join("kv");
    param_->startFlags = 0;  // the tests send every pull themselves
    param_->updateInterval = 3600;
    appInfo_ = std::make_shared<AssetraAppInfo>(ka::testing::kTestAppId, ka::testing::kTestAppKey,
                                                AssetraTargetApp, "test", "", nullptr);
  }

  void TearDown() override {
    if (manager_) manager_->stop();
    manager_.reset();
    EXPECT_TRUE(ReleaseAndSettle()) << "network threads left behind";
  }

  std::shared_ptr<AssetraConfigFetchManager> Make(konfa::DependencyInjector dependencies = {}) {
    manager_ = std::make_shared<AssetraConfigFetchManager>(param_, appInfo_, dependencies);
    return manager_;
  }
  std::shared_ptr<AssetraConfigFetchManager> Started() {
    Make()->start();
    return manager_;
  }
  ModelMap PullAll() {
    AllRecorder done;
    manager_->updateAllConfigsWithCompleted(done.Callback());
    EXPECT_TRUE(done.WaitFor(1));
    return done.Count() > 0 ? std::get<0>(done.Get()) : ModelMap();
  }
  RecordPtr FetchRemote(const std::string& resId, ErrorPtr* error = nullptr) {
    ConfigRecorder done;
    manager_->fetchConfigWithResId(resId, "", AssetraLoadMode::RealTimeUpdate, done.Callback());
    EXPECT_TRUE(done.WaitFor(1));
    if (done.Count() == 0) return nullptr;
    if (error != nullptr) *error = std::get<1>(done.Get());
    return std::get<0>(done.Get());
  }
  // A single fetch that the service holds until its stalls are released.
  ConfigRecorder StalledFetch() {
    manager_->setCustomPropertyValue("stall", "service_fault");
    const size_t sent = RequestCount() + 1;
    ConfigRecorder inFlight;
    manager_->fetchConfigWithResId("banner", "", AssetraLoadMode::RealTimeUpdate,
                                   inFlight.Callback());
    EXPECT_TRUE(service_->WaitForRecords(sent)) << "the pull reached the service";
    return inFlight;
  }
  // Ends the stalls and waits until no network thread is left.
  bool ReleaseAndSettle() {
    service_->ReleaseStalls();
    return konfa::WaitForNetworkTasks(30000);
  }
  size_t RequestCount() const { return service_->Requests().size(); }
  Json::Value LastPull() const { return service_->Requests().back()["pull"]; }
  void SetServiceFault(const std::string& fault) {
    Json::Value file = ServiceFile();
    file["fault"] = fault;
    ka::testing::WriteServiceConfig(configPath_, file);
  }

  std::shared_ptr<assetra::testing::AssetraCaptureLog> log_;
  ka::testing::TempDir dir_;
  std::string configPath_;
  std::unique_ptr<ConfigService> service_;
  std::unique_ptr<ka::testing::ScopedServiceAddress> address_;
  std::shared_ptr<AssetraParam> param_;
  std::shared_ptr<AssetraAppInfo> appInfo_;
  std::shared_ptr<AssetraConfigFetchManager> manager_;
};

TEST(AssetraConfigFetchManagerConfigTest, BuildsTheServiceConfigurationFromParametersAndIdentity) {
  struct Case {
    std::string env;
    AssetraTarget target;
    bool altAppTarget;
    int32_t hostEnvironment;
    std::string konfaEnv;
    int32_t konfaTarget;
    int32_t konfaHost;
  };
  const Case cases[] = {
      {"test", AssetraTargetApp, false, 1, "1", 1, 1},
      {"online", AssetraTargetCommon, true, 0, "", 0, 0},
      {"Test", AssetraTargetApp, true, 2, "Test", 2, 2},  // case-sensitive
      {"online", static_cast<AssetraTarget>(5), true, 7, "", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env + " target " + std::to_string(c.target));
    AssetraParam param;
    param.lumid = "device-9";
    param.appVersion = "2.4.0";
    param.systemVersion = "12";
    param.platform = 13;
    param.isDebugPackage = true;
    param.customProperties = {{"channel", "beta"}};
    param.storageIdSuffix = "s1";
    param.altAppTarget = c.altAppTarget;
    param.hostEnvironment = c.hostEnvironment;
    const AssetraAppInfo info("app-1", "key-1", c.target, c.env, "s1", nullptr);

    const konfa::KonfaConfig config = AssetraConfigFetchManager::buildKonfaConfig(param, info);
    EXPECT_EQ(config.logic_environment, c.konfaEnv);
    EXPECT_EQ(config.target, c.konfaTarget);
    EXPECT_EQ(config.host_environment, c.konfaHost);
    EXPECT_EQ(config.system_id, 10010);
    EXPECT_EQ(config.app_id, "app-1");
    EXPECT_EQ(config.app_key, "key-1");
    EXPECT_EQ(config.user_id, "device-9");
    EXPECT_EQ(config.lumid, "device-9");
    EXPECT_EQ(config.app_version, "2.4.0");
    EXPECT_EQ(config.os_version, "12");
    EXPECT_EQ(config.platform, 13);
    EXPECT_TRUE(config.is_debug_package);
    EXPECT_EQ(config.start_flags, 3) << "the parameters' default";
    EXPECT_EQ(config.update_interval, 14400);
    EXPECT_EQ(config.custom_properties, param.customProperties);
    EXPECT_EQ(config.storage_id_suffix, "s1");
  }
}

TEST_F(AssetraConfigFetchManagerTest, LocalCopyAnswersOnTheCallersThreadOnceTheLocalDataAreReported) {
  Make();
  EXPECT_TRUE(manager_->isServiceReady());
  const ModelMap pulled = PullAll();
  EXPECT_EQ(KeysOf(pulled), (std::set<std::string>{"banner", "icon"}));
  EXPECT_EQ(manager_->fetchedConfigWithResId("banner"), nullptr)
      << "no record before the local-data report";
  EXPECT_EQ(KeysOf(manager_->allConfigItems()), (std::set<std::string>{"banner", "icon"}));

  manager_->start();  // the data are loaded: the report comes during start
  const RecordPtr held = manager_->fetchedConfigWithResId("banner");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->version, 3);

  const size_t sent = RequestCount();
  for (const AssetraLoadMode mode :
       {AssetraLoadMode::Lock, AssetraLoadMode::Update, AssetraLoadMode::FetchConfig,
        AssetraLoadMode::Task, AssetraLoadMode::Preload}) {
    SCOPED_TRACE(mode.name());
    ConfigRecorder done;
    manager_->fetchConfigWithResId("banner", "task-1", mode, done.Callback());
    ASSERT_EQ(done.Count(), 1u) << "answered before the call returns";
    EXPECT_EQ(done.Thread(), std::this_thread::get_id());
    const auto [record, error] = done.Get();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->id, "banner");
    EXPECT_EQ(error, nullptr);
  }
  EXPECT_EQ(RequestCount(), sent) << "a local hit sends nothing";

  ConfigRecorder realTime;
  manager_->fetchConfigWithResId("banner", "", AssetraLoadMode::RealTimeUpdate,
                                 realTime.Callback());
  ASSERT_TRUE(realTime.WaitFor(1));
  EXPECT_NE(realTime.Thread(), std::this_thread::get_id());
  const auto [record, error] = realTime.Get();
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(IsFetchError(error, 0, "fetchConfigWithResId")) << "code 0 travels with success";
  ASSERT_EQ(RequestCount(), sent + 1);
  EXPECT_EQ(TextList(LastPull()["pullParams"]["keys"]), std::vector<std::string>{"banner"});
}

TEST_F(AssetraConfigFetchManagerTest, RemoteFetchSpeaksAsTheInstanceAndKeepsNoPathsOfTheService) {
  param_->customProperties = {{"channel", "beta"}};
  Started();
  manager_->setCustomPropertyValue("blue", "theme");
  manager_->setCustomPropertyValue("", "ignored");
  manager_->setCustomPropertyValue("ignored", "");

  ConfigRecorder done;
  manager_->fetchConfigWithResId("banner", "", AssetraLoadMode::Update, done.Callback());
  ASSERT_TRUE(done.WaitFor(1)) << "nothing held yet: the service is asked";
  EXPECT_NE(done.Thread(), std::this_thread::get_id());
  const auto [record, error] = done.Get();
  EXPECT_TRUE(IsFetchError(error, 0, "fetchConfigWithResId"));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->id, "banner");
  EXPECT_EQ(record->secretKey, kSecret) << "the record itself arrives whole";
  EXPECT_EQ(record->relativeLocalPath, "");
  EXPECT_EQ(record->sourceRelativeLocalPath, "");
  EXPECT_EQ(record->getLocalPath(), "");
  EXPECT_EQ(manager_->fetchedConfigWithResId("banner")->relativeLocalPath, "");
  EXPECT_EQ(manager_->allConfigItems().at("banner")->sourceRelativeLocalPath, "");

  const Json::Value pull = LastPull();
  EXPECT_EQ(pull["systemID"].asInt(), 10010);
  EXPECT_EQ(pull["appID"].asString(), ka::testing::kTestAppId);
  EXPECT_EQ(pull["env"].asString(), "1") << "\"test\" as the configuration client names it";
  const Json::Value& params = pull["pullParams"];
  EXPECT_EQ(params["properties"]["guid"].asString(), TestDevice());
  EXPECT_EQ(params["properties"]["lumid"].asString(), TestDevice());
  Json::Value expected(Json::objectValue);
  expected["channel"] = "beta";
  expected["theme"] = "blue";
  EXPECT_EQ(params["customProperties"], expected);

  CodeRecorder switched;
  manager_->switchDeviceId("device-2", switched.Callback());
  ASSERT_EQ(switched.Count(), 1u);
  EXPECT_EQ(std::get<0>(switched.Get()), 0);
  FetchRemote("banner");
  EXPECT_EQ(LastPull()["pullParams"]["properties"]["lumid"].asString(), "device-2");
}

TEST_F(AssetraConfigFetchManagerTest, FailedPullsReportTheClientsCodeInEachOperationsDomain) {
  Started();
  SetServiceFault("status:503");  // the default network reports every failure as 200

  for (const AssetraLoadMode mode : {AssetraLoadMode::Update, AssetraLoadMode::Task}) {
    SCOPED_TRACE(mode.name());
    ConfigRecorder single;
    manager_->fetchConfigWithResId("banner", "task-1", mode, single.Callback());
    ASSERT_TRUE(single.WaitFor(1));
    const auto [record, error] = single.Get();
    EXPECT_EQ(record, nullptr);
    EXPECT_TRUE(IsFetchError(error, 200, "fetchConfigWithResId"));
  }

  SceneRecorder scene;
  manager_->fetchConfigsWithSceneId("5", scene.Callback());
  ASSERT_TRUE(scene.WaitFor(1));
  EXPECT_TRUE(std::get<0>(scene.Get()).empty());
  EXPECT_TRUE(IsLocalResError(std::get<1>(scene.Get()), 200, "RequestBatchRemoteDataByScene fail"));

  KeysRecorder keys;
  manager_->updateConfigWithKeys({"banner"}, keys.Callback());
  ASSERT_TRUE(keys.WaitFor(1));
  EXPECT_TRUE(std::get<0>(keys.Get()).empty());
  EXPECT_TRUE(IsLocalResError(std::get<1>(keys.Get()), 200, "updateConfigWithKeys fail"));

  EXPECT_TRUE(PullAll().empty()) << "a failed full pull completes with what is held";
}

TEST_F(AssetraConfigFetchManagerTest, FetchOfARecordTheServiceDoesNotHoldEndsPerMode) {
  Started();
  struct Case {
    AssetraLoadMode mode;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {AssetraLoadMode::Update, 0, "fetchConfigWithResId"},
      {AssetraLoadMode::RealTimeUpdate, 0, "fetchConfigWithResId"},
      {AssetraLoadMode::Task, 1004, "接口返回数据为空"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.name());
    ConfigRecorder done;
    manager_->fetchConfigWithResId("missing", "task-1", c.mode, done.Callback());
    ASSERT_TRUE(done.WaitFor(1));
    EXPECT_EQ(std::get<0>(done.Get()), nullptr);
    EXPECT_TRUE(IsFetchError(std::get<1>(done.Get()), c.code, c.text));
  }
}

TEST_F(AssetraConfigFetchManagerTest, RecordsWhoseIdCannotNameAFolderAreNeverHandedOut) {
  Started();
  auto listener = std::make_shared<RecordingRefreshListener>();
  manager_->addResRefreshListener(listener);
  EXPECT_EQ(KeysOf(PullAll()), (std::set<std::string>{"banner", "icon"}));
  ASSERT_TRUE(listener->calls.WaitFor(1));
  EXPECT_EQ(KeysOf(std::get<0>(listener->calls.Get())), (std::set<std::string>{"banner", "icon"}));

  EXPECT_EQ(manager_->fetchedConfigWithResId("evil"), nullptr);
  EXPECT_EQ(manager_->fetchedConfigWithResId("blank"), nullptr);
  EXPECT_EQ(KeysOf(manager_->allConfigItems()), (std::set<std::string>{"banner", "icon"}));

  const size_t sent = RequestCount();
  ConfigRecorder fetched;
  manager_->fetchConfigWithResId("evil", "", AssetraLoadMode::Update, fetched.Callback());
  ASSERT_TRUE(fetched.WaitFor(1));
  EXPECT_EQ(RequestCount(), sent + 1) << "a refused local record is no local hit";
  EXPECT_EQ(std::get<0>(fetched.Get()), nullptr);
  EXPECT_TRUE(IsFetchError(std::get<1>(fetched.Get()), 1005, "接口返回数据校验失败"));

  KeysRecorder keys;
  manager_->updateConfigWithKeys({"evil", "banner", "blank"}, keys.Callback());
  ASSERT_TRUE(keys.WaitFor(1));
  EXPECT_EQ(KeysOf(std::get<0>(keys.Get())), std::set<std::string>{"banner"});
  EXPECT_EQ(std::get<1>(keys.Get()), nullptr);
}

TEST_F(AssetraConfigFetchManagerTest, SceneFetchListsTheScenesKeysInServiceOrder) {
  Started();
  SceneRecorder scene;
  manager_->fetchConfigsWithSceneId("5", scene.Callback());
  ASSERT_TRUE(scene.WaitFor(1));
  EXPECT_NE(scene.Thread(), std::this_thread::get_id());
  EXPECT_EQ(std::get<0>(scene.Get()), (std::vector<std::string>{"banner", "icon", "evil"}));
  EXPECT_EQ(std::get<1>(scene.Get()), nullptr);
  const Json::Value groups = LastPull()["pullParams"]["groupIDs"];
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].asInt64(), 5);
}

TEST_F(AssetraConfigFetchManagerTest, SceneIdThatIsNotANumberIsRefusedAtOnce) {
  Started();
  for (const char* sceneId : {"", "abc", "5x", "99999999999999999999"}) {
    SCOPED_TRACE(sceneId);
    SceneRecorder scene;
    manager_->fetchConfigsWithSceneId(sceneId, scene.Callback());
    ASSERT_EQ(scene.Count(), 1u);
    EXPECT_TRUE(std::get<0>(scene.Get()).empty());
    EXPECT_TRUE(IsFetchError(std::get<1>(scene.Get()), 1009, "Invalid sceneId id"));
  }
  EXPECT_EQ(RequestCount(), 0u);
}

TEST_F(AssetraConfigFetchManagerTest, KeyListFetchGivesTheReturnedRecordsAndAnEmptyListNeedsNoPull) {
  Started();
  KeysRecorder keys;
  manager_->updateConfigWithKeys({"banner", "icon", "missing"}, keys.Callback());
  ASSERT_TRUE(keys.WaitFor(1));
  const auto [models, error] = keys.Get();
  EXPECT_EQ(error, nullptr);
  ASSERT_EQ(KeysOf(models), (std::set<std::string>{"banner", "icon"}));
  EXPECT_EQ(models.at("icon")->version, 1);
  EXPECT_EQ(TextList(LastPull()["pullParams"]["keys"]),
            (std::vector<std::string>{"banner", "icon", "missing"}));

  const size_t sent = RequestCount();
  KeysRecorder none;
  manager_->updateConfigWithKeys({}, none.Callback());
  ASSERT_EQ(none.Count(), 1u);
  EXPECT_TRUE(std::get<0>(none.Get()).empty());
  EXPECT_EQ(std::get<1>(none.Get()), nullptr);
  EXPECT_EQ(RequestCount(), sent);
}

TEST_F(AssetraConfigFetchManagerTest, FailedServiceInitCompletesEveryFetchAtOnceWith501) {
  konfa::DependencyInjector dependencies;
  dependencies.kv_factory = std::make_shared<NoStoreFactory>();
  Make(dependencies);
  EXPECT_FALSE(manager_->isServiceReady());
  EXPECT_TRUE(log_->Contains("init failed"));
  manager_->start();

  for (const AssetraLoadMode mode : {AssetraLoadMode::Update, AssetraLoadMode::RealTimeUpdate}) {
    ConfigRecorder single;
    manager_->fetchConfigWithResId("banner", "", mode, single.Callback());
    ASSERT_EQ(single.Count(), 1u);
    EXPECT_EQ(std::get<0>(single.Get()), nullptr);
    EXPECT_TRUE(IsFetchError(std::get<1>(single.Get()), 501, "fetchConfigWithResId"));
  }
  SceneRecorder scene;
  manager_->fetchConfigsWithSceneId("5", scene.Callback());
  ASSERT_EQ(scene.Count(), 1u);
  EXPECT_TRUE(IsLocalResError(std::get<1>(scene.Get()), 501, "RequestBatchRemoteDataByScene fail"));
  KeysRecorder keys;
  manager_->updateConfigWithKeys({"banner"}, keys.Callback());
  ASSERT_EQ(keys.Count(), 1u);
  EXPECT_TRUE(IsLocalResError(std::get<1>(keys.Get()), 501, "updateConfigWithKeys fail"));
  AllRecorder all;
  manager_->updateAllConfigsWithCompleted(all.Callback());
  ASSERT_EQ(all.Count(), 1u);
  EXPECT_TRUE(std::get<0>(all.Get()).empty());
  CodeRecorder switched;
  manager_->switchDeviceId("device-2", switched.Callback());
  ASSERT_EQ(switched.Count(), 1u);
  EXPECT_EQ(std::get<0>(switched.Get()), 501);
  EXPECT_EQ(RequestCount(), 0u);
}

TEST_F(AssetraConfigFetchManagerTest, RefreshListenersHearOfEveryFullPullOnceEach) {
  Started();
  auto twice = std::make_shared<RecordingRefreshListener>();
  auto removed = std::make_shared<RecordingRefreshListener>();
  auto leaving = std::make_shared<RecordingRefreshListener>();
  manager_->addResRefreshListener(twice);
  manager_->addResRefreshListener(twice);
  manager_->addResRefreshListener(removed);
  manager_->addResRefreshListener(leaving);
  manager_->addResRefreshListener(nullptr);
  manager_->removeResRefreshListener(removed);
  // A listener may leave from inside its own call.
  leaving->during = [this, weak = std::weak_ptr<RecordingRefreshListener>(leaving)] {
    if (auto self = weak.lock()) manager_->removeResRefreshListener(self);
  };

  const ModelMap pulled = PullAll();  // the listeners hear before the completion
  EXPECT_EQ(twice->calls.Count(), 1u);
  EXPECT_EQ(leaving->calls.Count(), 1u);
  EXPECT_EQ(removed->calls.Count(), 0u);
  const ModelMap heard = std::get<0>(twice->calls.Get());
  EXPECT_EQ(KeysOf(heard), KeysOf(pulled));
  EXPECT_EQ(heard.at("banner")->version, 3);

  PullAll();
  EXPECT_EQ(twice->calls.Count(), 2u);
  EXPECT_EQ(leaving->calls.Count(), 1u);
}

TEST_F(AssetraConfigFetchManagerTest, ForwardsEveryConfigurationClientLineAtLevel3) {
  Make();
  PullAll();
  manager_->start();
  FetchRemote("banner");
  manager_->allConfigItems();

  int forwarded = 0;
  for (const auto& line : log_->Lines()) {
    EXPECT_EQ(line.message.find(kSecret), std::string::npos) << line.message;
    if (line.message.find("[Konfa]->") == std::string::npos) continue;
    ++forwarded;
    EXPECT_EQ(line.level, 3) << line.message;
  }
  EXPECT_GT(forwarded, 0);
  EXPECT_TRUE(log_->Contains("[INFO]")) << "an info line of the client, at level 3";
}

TEST_F(AssetraConfigFetchManagerTest, StoredItemThatFailsToDecodeIsLoggedByKeyOnly) {
  // A damaged entry in the store the manager's client will open.
  auto factory = konfa::KNTesselFactoryImpl::sharedInstance();
  factory->initializeKVStorage(param_->kvRootPath);
  const auto store = factory->createKVStorageWithName(
      konfa::GenerateStorageId(AssetraConfigFetchManager::buildKonfaConfig(*param_, *appInfo_)));
  ASSERT_NE(store, nullptr);
  auto entry = std::make_shared<konfa::Config>();
  entry->key.value = "damaged";
  entry->value.value = std::string("{\"config_value\":\"{\\\"secretKey\\\":\\\"") + kSecret;
  ASSERT_TRUE(store->setObject(entry, "damaged"));
  store->sync();

  Make()->start();
  EXPECT_EQ(manager_->fetchedConfigWithResId("damaged"), nullptr);
  EXPECT_TRUE(log_->Contains("key=[damaged]")) << log_->Text();
  EXPECT_FALSE(log_->Contains(kSecret)) << log_->Text();
}

TEST_F(AssetraConfigFetchManagerTest, StopEndsTheServiceAndDropsEveryLaterCompletion) {
  Started();
  PullAll();
  auto listener = std::make_shared<RecordingRefreshListener>();
  manager_->addResRefreshListener(listener);
  const ConfigRecorder inFlight = StalledFetch();

  const size_t sent = RequestCount();
  manager_->stop();
  EXPECT_EQ(manager_->fetchedConfigWithResId("banner"), nullptr);
  EXPECT_TRUE(manager_->allConfigItems().empty());
  ConfigRecorder single;
  SceneRecorder scene;
  KeysRecorder keys;
  AllRecorder all;
  CodeRecorder switched;
  manager_->fetchConfigWithResId("banner", "", AssetraLoadMode::Update, single.Callback());
  manager_->fetchConfigsWithSceneId("abc", scene.Callback());
  manager_->updateConfigWithKeys({}, keys.Callback());
  manager_->updateAllConfigsWithCompleted(all.Callback());
  manager_->switchDeviceId("device-2", switched.Callback());
  manager_->stop();

  ASSERT_TRUE(ReleaseAndSettle());
  EXPECT_EQ(inFlight.Count() + single.Count() + scene.Count() + keys.Count() + all.Count() +
                switched.Count() + listener->calls.Count(),
            0u);
  EXPECT_EQ(RequestCount(), sent) << "nothing sent after stop";
}

TEST_F(AssetraConfigFetchManagerTest, TheServiceDoesNotKeepTheManagerAlive) {
  Started();
  PullAll();
  const ConfigRecorder inFlight = StalledFetch();
  const std::weak_ptr<AssetraConfigFetchManager> weak = manager_;
  manager_.reset();
  EXPECT_TRUE(weak.expired()) << "the last owner let go: the manager is gone at once";
  ASSERT_TRUE(ReleaseAndSettle());
  EXPECT_EQ(inFlight.Count(), 0u);
}

TEST_F(AssetraConfigFetchManagerTest, CustomPropertiesMayChangeWhilePullsCopyThem) {
  Started();
  std::atomic<bool> done{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; !done.load() || i < 50; ++i) {
        manager_->setCustomPropertyValue(std::to_string(i), "writer" + std::to_string(w));
      }
    });
  }
  ConfigRecorder fetches;
  for (int i = 0; i < 4; ++i) {
    manager_->fetchConfigWithResId("icon", "", AssetraLoadMode::RealTimeUpdate,
                                   fetches.Callback());
  }
  EXPECT_TRUE(fetches.WaitFor(4));
  done = true;
  for (auto& writer : writers) writer.join();
  for (size_t i = 0; i < fetches.Count(); ++i) {
    EXPECT_TRUE(IsFetchError(std::get<1>(fetches.Get(i)), 0, "fetchConfigWithResId"));
  }
}

}  // namespace
