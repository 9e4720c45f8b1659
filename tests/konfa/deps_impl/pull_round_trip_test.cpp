// A pull through the whole client: the core and its request manager, the
// default network over verified TLS to the local service, and the store
// adapter over a real store in a temporary root.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "konfa/core/create_konfa.h"
#include "konfa/core/internal/util/log.h"
#include "konfa/deps_impl/kv/konfa_tessel_factory_impl.h"
#include "konfa/deps_impl/network_impl.h"
#include "tests/support/capture_log.h"
#include "tests/support/config_service.h"
#include "tests/support/json_text.h"

namespace konfa {
namespace {

// Carries the answer from the listener's callback to the waiting test thread. Either outcome
// stores its code and sets done_ under the mutex, which lets Wait tell a failure code from no
// answer at all.
class FullResult : public IRequestFullResultListener {
 public:
  void OnSuccess(int32_t code, std::vector<std::shared_ptr<KonfaData>> items) override {
    std::lock_guard<std::mutex> lock(mutex_);
    code_ = code;
    // Only the keys are kept, and the set sorts them, so the test's comparison does not depend on
    // the order of the answer.
    for (const auto& item : items) keys_.insert(item->key);
    done_ = true;
    cv_.notify_all();
  }
  void OnFail(int32_t code) override {
    std::lock_guard<std::mutex> lock(mutex_);
    code_ = code;
    done_ = true;
    cv_.notify_all();
  }
  // The result code, or -1 when none came.
  int Wait(std::set<std::string>* keys) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate also covers an answer that came before Wait was called. On a timeout *keys is
    // left as it was.
    if (!cv_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) return -1;
    *keys = keys_;
    return code_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  int code_ = -1;
  std::set<std::string> keys_;
};

TEST(PullRoundTripTest, ItemsLandInTheStore) {
  ka::testing::TempDir dir;
  const std::string config_path = dir.Join("service.json");
  ka::testing::WriteServiceConfig(config_path, ka::testing::SampleServiceConfig());
  ka::testing::ConfigServiceOptions options;
  options.config_path = config_path;
  ka::testing::ConfigService service(options);
  // Needs the running service for its URL. Declared after the service, it is also destroyed before
  // it.
  ka::testing::ScopedServiceAddress address(service.BaseUrl());
  // One capture serves both as the global delegate and as the injected log, and its text is
  // printed if the pull fails.
  auto log = std::make_shared<testing::CaptureLog>();
  SetLogDelegate(log);

  const std::string root = dir.Join("store");
  std::shared_ptr<KNTesselFactoryImpl> factory = KNTesselFactoryImpl::sharedInstance();
  factory->initializeKVStorage(root);
  KonfaConfig config;
  config.app_id = ka::testing::kTestAppId;
  config.app_key = ka::testing::kTestAppKey;
  config.user_id = "round-trip-user";
  DependencyInjector injector;
  injector.log = log;
  injector.network = std::make_shared<NetworkImpl>();
  injector.kv_factory = factory;
  {
    // The inner scope ends the test's hold on this core before the store is opened directly below.
    std::shared_ptr<IKonfa> core = CreateKonfa(config, injector);
    ASSERT_TRUE(core->Init());
    auto result = std::make_shared<FullResult>();
    ASSERT_TRUE(core->RequestFullRemoteData(4, {}, result));
    std::set<std::string> keys;
    ASSERT_EQ(result->Wait(&keys), 0) << log->Text();
    EXPECT_EQ(keys, (std::set<std::string>{"welcome.text", "limit.count", "res.banner"}));
  }

  // The store of the storage identifier holds each item's whole entry.
  const std::string storage_id = "test-app_10001__round-trip-user_release__0";
  // The identifier contains config.user_id, so a change to that field above needs the same change
  // here.
  EXPECT_TRUE(std::filesystem::exists(root + "/" + storage_id));
  std::shared_ptr<VANTKVStorageProtocol> store = factory->createKVStorageWithName(storage_id);
  ASSERT_NE(store, nullptr);
  const Config limit = store->objectForKey("limit.count");
  EXPECT_EQ(limit.key.value, "limit.count");
  EXPECT_EQ(limit.report.value.hitSubTaskID.value, "30");
  // The stored value is itself JSON text: the number is kept as the string "42" beside its type,
  // and intValue() further down turns it into 42.
  const Json::Value value = ka::testing::ParseJsonText(limit.value.value);
  EXPECT_EQ(value["config_value"].asString(), "42");
  EXPECT_EQ(value["config_value_type"].asInt(), 2);
  const Config welcome = store->objectForKey("welcome.text");
  EXPECT_EQ(welcome.bizContent.value.zel.value.expData.value, "exp-a");
  EXPECT_FALSE(store->containsKey("old.flag"));
  // The request context lies in the same store as the items, under a key of its own.
  EXPECT_NE(store->stringForKey("kKonfaRequestContext").find("context-1"), std::string::npos);

  // A new core over the same store answers from it with the service gone.
  service.Stop();
  // The same config gives the same storage identifier, so this core finds what the first one
  // stored.
  std::shared_ptr<IKonfa> reloaded = CreateKonfa(config, injector);
  ASSERT_TRUE(reloaded->Init());
  const auto item = reloaded->GetKonfaDataByKey("limit.count");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->intValue(), 42);
  // The order matters: the core goes first, then the injector's references. The log delegate is
  // cleared only after the network is idle, so work still finishing has a delegate to log to.
  reloaded.reset();
  injector = DependencyInjector();
  EXPECT_TRUE(ka::testing::WaitForNetworkIdle());
  SetLogDelegate({});
}

}  // namespace
}  // namespace konfa
