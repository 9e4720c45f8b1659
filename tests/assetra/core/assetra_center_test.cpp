#include "assetra/core/assetra_center.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/assetra.h"
#include "assetra/core/assetra_log.h"
#include "assetra/core/download/assetra_file_downloader.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/mediator/thread/assetra_thread_mediator.h"
#include "assetra/core/model/assetra_param.h"
#include "tests/assetra/core/instance_calls.h"
#include "tests/assetra/core/load_manager/resource_service_fixture.h"
#include "tests/support/assetra_capture_log.h"
#include "tests/support/assetra_mocks.h"
#include "tests/support/assetra_tessel_test_store.h"
#include "tests/support/config_service.h"
#include "tests/support/event_counter.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watchdog.h"

// Each test runs in its own process (one centre per process), so each
// starts from a centre that was never initialised.
namespace {

using assetra::testing::AssetraCaptureLog;
using assetra::testing::InstanceCalls;
using assetra::testing::InstallCaptureLog;
using assetra::testing::MockDownloadProtocol;
using assetra::testing::NullKVStorageFactory;
using assetra::testing::ResourceServiceEnvironment;
using ::testing::_;
using ::testing::Return;

// The identity the environment's service knows.
constexpr char kAppId[] = "app1";
constexpr char kAppKey[] = "app-key";
constexpr char kEnv[] = "test";

TEST(AssetraCenterTest, IsOneObjectPerProcess) {
  auto center = AssetraCenter::sharedInstance();
  ASSERT_NE(center, nullptr);
  EXPECT_EQ(AssetraCenter::sharedInstance(), center);
  EXPECT_FALSE(center->isInitialized());
  EXPECT_EQ(center->param(), nullptr);
  // Dropped without a record, and without an error.
  ASSETRA_LOG(2, "AssetraCenterTest", "before initSDK");
}

TEST(AssetraCenterTest, InitSDKBuildsTheMediatorsAndRoutesTheLog) {
  auto center = AssetraCenter::sharedInstance();
  auto first = std::make_shared<AssetraCaptureLog>();
  auto param = std::make_shared<AssetraParam>();
  param->depends.logProtocol = first;
  param->depends.kvStorageFactoryProtocol = std::make_shared<NullKVStorageFactory>();
  center->initSDK(param);
  EXPECT_TRUE(center->isInitialized());
  ASSERT_NE(center->param(), nullptr);
  EXPECT_NE(center->param()->mediatorCenter.load(), nullptr);
  // The default record lacks the required texts: initSDK says so, and goes on.
  EXPECT_TRUE(first->Contains("外部配置错误：未设置appVersion")) << first->Text();

  ASSETRA_LOG(2, "AssetraCenterTest::op", "after initSDK");
  const auto lines = first->Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().level, 2);
  EXPECT_EQ(lines.back().tag, "[Assetra]");
  EXPECT_EQ(lines.back().function, "AssetraCenterTest::op");
  EXPECT_NE(lines.back().file.find("assetra_center_test.cpp"), std::string::npos);
  EXPECT_EQ(lines.back().message, "after initSDK");

  // A second record takes over the route.
  std::shared_ptr<AssetraCaptureLog> second = InstallCaptureLog();
  ASSETRA_LOG(3, "AssetraCenterTest::op", "to the second");
  EXPECT_TRUE(second->Contains("to the second"));
  EXPECT_FALSE(first->Contains("to the second"));

  // Once the record's mediator centre is released, lines are dropped.
  center->param()->mediatorCenter.store(nullptr);
  ASSETRA_LOG(3, "AssetraCenterTest::op", "after release");
  EXPECT_FALSE(second->Contains("after release"));
}

TEST(AssetraCenterTest, InitSDKThrowsAfterStoringARecordWithoutKeyValueFactory) {
  auto center = AssetraCenter::sharedInstance();
  auto param = std::make_shared<AssetraParam>();
  auto log = std::make_shared<AssetraCaptureLog>();
  param->depends.logProtocol = log;
  EXPECT_THROW(center->initSDK(param), std::runtime_error);
  EXPECT_EQ(center->param(), param);
  EXPECT_FALSE(center->isInitialized());
  EXPECT_EQ(param->mediatorCenter.load(), nullptr);
  ASSETRA_LOG(2, "AssetraCenterTest", "no mediators");
  EXPECT_FALSE(log->Contains("no mediators"));
}

TEST(AssetraCenterTest, InitSDKWithAnEmptyRecordChangesNothing) {
  auto center = AssetraCenter::sharedInstance();
  center->initSDK(nullptr);
  EXPECT_FALSE(center->isInitialized());
  EXPECT_EQ(center->param(), nullptr);
  std::shared_ptr<AssetraCaptureLog> log = InstallCaptureLog();
  const std::shared_ptr<AssetraParam> param = center->param();
  center->initSDK(nullptr);
  EXPECT_TRUE(center->isInitialized());
  EXPECT_EQ(center->param(), param);
  ASSERT_NE(param->mediatorCenter.load(), nullptr);
  ASSETRA_LOG(2, "AssetraCenterTest", "still routed");
  EXPECT_TRUE(log->Contains("still routed"));
}

TEST(AssetraCenterTest, InitSDKHandsTheRecordToTheFileDownloader) {
  auto download = std::make_shared<MockDownloadProtocol>();
  EXPECT_CALL(*download, downloadWithUrl("https://h/a.zip", "/tmp/a.zip", _, _, _))
      .WillOnce([](auto&, auto&, auto, auto, VANTDownloadCompletion completion) {
        completion(0, nullptr);
        return nullptr;
      });
  InstallCaptureLog([&](AssetraParam& p) { p.depends.downloadProtocol = download; });
  int code = -1;
  AssetraFileDownloader::sharedInstance()->downloadWithUrl(
      "https://h/a.zip", "/tmp/a.zip", VANTDownloadPriorityDefault, nullptr,
      [&](int c, std::shared_ptr<AssetraError>) { code = c; });
  EXPECT_EQ(code, 0);
}

// The instance cache over real instances: the local configuration service
// on a free port with resource records, Tessel stores and a resource root
// in a temporary folder. The centre's record is the environment's.
class AssetraCenterCacheTest : public ::testing::Test {
 protected:
  explicit AssetraCenterCacheTest(const std::function<void(AssetraParam&)>& adjust = nullptr)
      : env_(adjust), center_(AssetraCenter::sharedInstance()) {
    env_.Publish({env_.Package("r1", 1)});
  }
  // Ends every instance's work before the environment goes.
  ~AssetraCenterCacheTest() override { center_->destorySDK(); }

  std::shared_ptr<Assetra> Ask(const std::string& env = kEnv) {
    return center_->assetraWithAppId(kAppId, kAppKey, env);
  }
  // A new record like the environment's, with a mediator centre of its own.
  std::shared_ptr<AssetraParam> InitAgain() {
    auto param = std::make_shared<AssetraParam>(*env_.param());
    center_->initSDK(param);
    return param;
  }
  // Whether a configuration fetch of r1 through the instance succeeds.
  bool Works(Assetra& instance) {
    const std::string name = "fetch " + std::to_string(++fetches_);
    instance.fetchResConfigWithId("r1", calls_.Load(name));
    if (!calls_.WaitForCompletion(name)) return false;
    return calls_.Outcomes(name).front().success;
  }

  ResourceServiceEnvironment env_;
  const std::shared_ptr<AssetraCenter> center_;
  InstanceCalls calls_;
  int fetches_ = 0;
};

class AssetraCenterSuffixTest : public AssetraCenterCacheTest {
 protected:
  AssetraCenterSuffixTest()
      : AssetraCenterCacheTest([](AssetraParam& param) { param.storageIdSuffix = "sfx"; }) {}
};

TEST(AssetraCenterTest, BeforeInitSDKEveryOverloadAnswersEmpty) {
  auto center = AssetraCenter::sharedInstance();
  const auto extra = std::make_shared<AssetraExtraParam>();
  EXPECT_EQ(center->assetraWithAppId(kAppId, kAppKey, kEnv), nullptr);
  EXPECT_EQ(center->assetraWithAppId(kAppId, kAppKey, kEnv, extra), nullptr);
  EXPECT_EQ(center->assetraWithAppId(kAppId, kAppKey, kEnv, AssetraTargetApp), nullptr);
  EXPECT_EQ(center->assetraWithAppId(kAppId, kAppKey, kEnv, AssetraTargetApp, extra), nullptr);
  center->destorySDK();
  EXPECT_FALSE(center->isInitialized());
}

TEST_F(AssetraCenterSuffixTest, OneInstancePerIdentity) {
  const std::shared_ptr<Assetra> first = center_->assetraWithAppId(
      kAppId, kAppKey, kEnv, AssetraTargetApp, std::make_shared<AssetraExtraParam>());
  ASSERT_NE(first, nullptr);
  // The instance's stores are named by its key, which holds the suffix.
  EXPECT_NE(env_.local().stores().Store("app1_app_test_sfx"), nullptr);

  enum Want { kSame, kOther, kEmpty };
  struct Row {
    const char* why;
    std::function<std::shared_ptr<Assetra>(AssetraCenter&)> ask;
    Want want;
  };
  const auto extra = [](const char* text) { return std::make_shared<AssetraExtraParam>(text); };
  const std::vector<Row> rows = {
      {"three arguments: target 1, an empty extra parameter",
       [](AssetraCenter& c) { return c.assetraWithAppId(kAppId, kAppKey, kEnv); }, kSame},
      {"an extra parameter, target 1",
       [&](AssetraCenter& c) { return c.assetraWithAppId(kAppId, kAppKey, kEnv, extra("x")); },
       kSame},
      {"target 1, a default extra parameter",
       [](AssetraCenter& c) { return c.assetraWithAppId(kAppId, kAppKey, kEnv, AssetraTargetApp); },
       kSame},
      {"another application key",
       [](AssetraCenter& c) { return c.assetraWithAppId(kAppId, "another-key", kEnv); }, kSame},
      {"another extra parameter",
       [&](AssetraCenter& c) {
         return c.assetraWithAppId(kAppId, kAppKey, kEnv, AssetraTargetApp, extra("y"));
       },
       kSame},
      {"target 2",
       [](AssetraCenter& c) {
         return c.assetraWithAppId(kAppId, kAppKey, kEnv, static_cast<AssetraTarget>(2));
       },
       kOther},
      {"another environment",
       [](AssetraCenter& c) { return c.assetraWithAppId(kAppId, kAppKey, "online"); }, kOther},
      {"another application id",
       [](AssetraCenter& c) { return c.assetraWithAppId("app2", kAppKey, kEnv); }, kOther},
      {"an empty application id",
       [](AssetraCenter& c) { return c.assetraWithAppId("", kAppKey, kEnv); }, kEmpty},
      {"an empty environment",
       [&](AssetraCenter& c) {
         return c.assetraWithAppId(kAppId, kAppKey, "", AssetraTargetApp, extra("x"));
       },
       kEmpty},
  };
  std::set<std::shared_ptr<Assetra>> others;
  for (const Row& row : rows) {
    const std::shared_ptr<Assetra> instance = row.ask(*center_);
    switch (row.want) {
      case kSame:
        EXPECT_EQ(instance, first) << row.why;
        break;
      case kOther:
        ASSERT_NE(instance, nullptr) << row.why;
        EXPECT_NE(instance, first) << row.why;
        EXPECT_TRUE(others.insert(instance).second) << row.why;
        EXPECT_EQ(row.ask(*center_), instance) << row.why << ", asked again";
        break;
      case kEmpty:
        EXPECT_EQ(instance, nullptr) << row.why;
        break;
    }
  }
  EXPECT_TRUE(Works(*first));
}

TEST_F(AssetraCenterCacheTest, EightThreadsAskingForOneNewKeyGetOneInstance) {
  ka::testing::Watchdog watchdog(std::chrono::seconds(120), "eight threads asking");
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<Assetra>> instances(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      instances[i] = Ask();
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(instances[0], nullptr);
  for (const auto& instance : instances) EXPECT_EQ(instance, instances[0]);
}

// Wraps the environment's factory; while armed, every store request throws.
class ThrowingStoreFactory : public AssetraKVStorageFactoryProtocol {
 public:
  explicit ThrowingStoreFactory(std::shared_ptr<AssetraKVStorageFactoryProtocol> inner)
      : inner_(std::move(inner)) {}
  std::shared_ptr<AssetraKVStorageProtocol> createKVStorageWithName(std::string name,
                                                                    bool multiProcess) override {
    if (armed) throw std::runtime_error("no store today");
    return inner_->createKVStorageWithName(std::move(name), multiProcess);
  }
  void initializeKVStorage(std::string rootPath) override {
    inner_->initializeKVStorage(std::move(rootPath));
  }
  std::atomic<bool> armed{false};

 private:
  const std::shared_ptr<AssetraKVStorageFactoryProtocol> inner_;
};

class AssetraCenterThrowingTest : public AssetraCenterCacheTest {
 protected:
  AssetraCenterThrowingTest()
      : AssetraCenterCacheTest([](AssetraParam& param) {
          param.depends.kvStorageFactoryProtocol =
              std::make_shared<ThrowingStoreFactory>(param.depends.kvStorageFactoryProtocol);
        }),
        factory_(std::static_pointer_cast<ThrowingStoreFactory>(
            env_.param()->depends.kvStorageFactoryProtocol)) {}
  const std::shared_ptr<ThrowingStoreFactory> factory_;
};

TEST_F(AssetraCenterThrowingTest, AConstructorThatThrowsCachesNothing) {
  factory_->armed = true;
  EXPECT_THROW(Ask(), std::runtime_error);
  EXPECT_THROW(Ask(), std::runtime_error) << "tried again, with the mutex free";
  factory_->armed = false;
  const std::shared_ptr<Assetra> instance = Ask();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(Ask(), instance);
  EXPECT_TRUE(Works(*instance));
}

TEST_F(AssetraCenterCacheTest, ASecondInitSDKServesLaterInstancesOnly) {
  const std::shared_ptr<Assetra> earlier = Ask();
  ASSERT_NE(earlier, nullptr);
  auto stores = std::make_shared<assetra::testing::TesselTestStoreFactory>();
  auto param = std::make_shared<AssetraParam>(*env_.param());
  param->depends.kvStorageFactoryProtocol = stores;
  center_->initSDK(param);

  const std::shared_ptr<Assetra> later = Ask("online");
  ASSERT_NE(later, nullptr);
  EXPECT_NE(stores->Store("app1_app_online"), nullptr);
  EXPECT_EQ(env_.local().stores().Store("app1_app_online"), nullptr);
  EXPECT_EQ(Ask(), earlier) << "cached with the record it was made with";
  EXPECT_TRUE(Works(*earlier));
  EXPECT_TRUE(Works(*later));
}

TEST_F(AssetraCenterCacheTest, DestorySDKDestroysEveryInstanceAndEmptiesTheCache) {
  // Nothing cached: nothing to do.
  center_->destorySDK();
  ASSERT_NE(env_.param()->mediatorCenter.load(), nullptr);
  const std::shared_ptr<Assetra> first = Ask();
  const std::shared_ptr<Assetra> second = Ask("online");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(Works(*first));

  center_->destorySDK();
  EXPECT_TRUE(center_->isInitialized());
  EXPECT_EQ(center_->param(), env_.param());
  EXPECT_EQ(env_.param()->mediatorCenter.load(), nullptr);
  InstanceCalls calls;
  for (const auto& instance : {first, second}) {
    EXPECT_EQ(instance->resStatusWithId("r1"), AssetraLocalResStatusNotReady);
    instance->loadWithId("r1", calls.Progress("load"), calls.Load("load"));
  }
  EXPECT_EQ(Ask(), nullptr) << "no mediator centre until the next initSDK";

  InitAgain();
  const std::shared_ptr<Assetra> renewed = Ask();
  ASSERT_NE(renewed, nullptr);
  EXPECT_NE(renewed, first);
  EXPECT_NE(renewed->resStatusWithId("r1"), AssetraLocalResStatusNotReady);
  EXPECT_TRUE(Works(*renewed));
  ASSERT_TRUE(ka::testing::WaitForNetworkIdle());
  EXPECT_EQ(calls.Total(), 0);
}

TEST_F(AssetraCenterCacheTest, InstancesADestroyEndedAreReplacedAfterTheNextInitSDK) {
  const std::shared_ptr<Assetra> first = Ask();
  const std::shared_ptr<Assetra> other = Ask("online");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(other, nullptr);
  // The host destroys one instance: the shared mediator centre goes, so
  // the other one's work ends too.
  first->Destroy();
  EXPECT_EQ(Ask(), nullptr);

  InitAgain();
  const std::shared_ptr<Assetra> renewed = Ask();
  const std::shared_ptr<Assetra> renewedOther = Ask("online");
  ASSERT_NE(renewed, nullptr);
  ASSERT_NE(renewedOther, nullptr);
  EXPECT_NE(renewed, first);
  EXPECT_NE(renewedOther, other);
  EXPECT_EQ(Ask(), renewed);
  EXPECT_TRUE(Works(*renewed));
  EXPECT_TRUE(Works(*renewedOther));
  EXPECT_EQ(other->resStatusWithId("r1"), AssetraLocalResStatusNotReady)
      << "the replaced instance was destroyed";
}

TEST_F(AssetraCenterCacheTest, DestorySDKWhileOtherThreadsAskForInstances) {
  ka::testing::Watchdog watchdog(std::chrono::seconds(240), "destorySDK racing requests");
  const std::vector<std::string> envs = {"test", "online", "pre"};
  for (int round = 0; round < 3; ++round) {
    if (round > 0) InitAgain();
    std::atomic<int> made{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> askers;
    for (int t = 0; t < 4; ++t) {
      askers.emplace_back([&, t] {
        for (int i = t; !stop.load(); ++i) {
          if (Ask(envs[i % envs.size()])) ++made;
        }
      });
    }
    while (made.load() < 2) std::this_thread::yield();
    center_->destorySDK();
    stop = true;
    for (std::thread& asker : askers) asker.join();
    EXPECT_EQ(Ask(), nullptr);
  }
  InitAgain();
  for (const std::string& env : envs) {
    const std::shared_ptr<Assetra> instance = Ask(env);
    ASSERT_NE(instance, nullptr) << env;
    EXPECT_NE(instance->resStatusWithId("r1"), AssetraLocalResStatusNotReady) << env;
    EXPECT_TRUE(Works(*instance)) << env;
  }
}

TEST_F(AssetraCenterCacheTest, DestorySDKFromTheLibrarysOwnThreads) {
  ka::testing::Watchdog watchdog(std::chrono::seconds(120), "destorySDK on the library's threads");
  struct Row {
    const char* where;
    // Starts work whose callback, on a thread of the library, calls
    // destorySDK, then `done`.
    std::function<void(Assetra&, std::function<void()> done)> start;
  };
  const std::vector<Row> rows = {
      {"a fetch's completion for a held record (a queue worker)",
       [&](Assetra& instance, std::function<void()> done) {
         instance.fetchResConfigWithId("r1", [&, done](bool, auto, auto) {
           center_->destorySDK();
           done();
         });
       }},
      {"a fetch's completion for an id the service lacks (the configuration client's thread)",
       [&](Assetra& instance, std::function<void()> done) {
         instance.fetchResConfigWithId("r9", [&, done](bool, auto, auto) {
           center_->destorySDK();
           done();
         });
       }},
      {"while a queued task asks the centre for instances",
       [&](Assetra&, std::function<void()> done) {
         auto started = std::make_shared<ka::testing::EventCounter>();
         center_->param()->mediatorCenter.load()->threadMediator()->dispatchSimpleTask(
             [&, started, done] {
               started->Add();
               const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
               while (Ask("online") && std::chrono::steady_clock::now() < deadline) {
               }
               done();
             });
         ASSERT_TRUE(started->WaitFor(1));
         center_->destorySDK();
       }},
  };
  for (const Row& row : rows) {
    InitAgain();
    const std::shared_ptr<Assetra> instance = Ask();
    ASSERT_NE(instance, nullptr) << row.where;
    ASSERT_TRUE(Works(*instance)) << row.where;  // the record is held
    auto finished = std::make_shared<ka::testing::EventCounter>();
    row.start(*instance, [finished] { finished->Add(); });
    EXPECT_TRUE(finished->WaitFor(1)) << row.where;
    EXPECT_EQ(instance->resStatusWithId("r1"), AssetraLocalResStatusNotReady) << row.where;
    EXPECT_EQ(Ask(), nullptr) << row.where;
  }
}

TEST_F(AssetraCenterCacheTest, ACentreLetsGoOfItsInstancesWithoutDestroyingThem) {
  auto center = std::make_unique<AssetraCenter>();
  center->initSDK(env_.param());
  const std::shared_ptr<Assetra> instance = center->assetraWithAppId(kAppId, kAppKey, kEnv);
  ASSERT_NE(instance, nullptr);
  center.reset();
  EXPECT_NE(env_.param()->mediatorCenter.load(), nullptr);
  EXPECT_NE(instance->resStatusWithId("r1"), AssetraLocalResStatusNotReady);
  EXPECT_TRUE(Works(*instance));
}

TEST_F(AssetraCenterCacheTest, AProcessEndingWithLiveInstancesExitsCleanly) {
  ka::testing::TempDir dir;
  const ka::testing::CommandResult result = ka::testing::RunProgram(
      {ka::testing::HelperPath("assetra_live_instances_helper"), dir.path(),
       env_.service().BaseUrl()});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("loaded r1"), std::string::npos) << result.output;
}

}  // namespace
