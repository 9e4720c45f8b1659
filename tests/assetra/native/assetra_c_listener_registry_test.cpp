// A mixed host: the flat C interface beside the centre's own C++ calls,
// against the local service on a free port. Each test runs in its own
// process (one centre per process).
#include "assetra/native/assetra_c_listener_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "assetra/core/assetra.h"
#include "assetra/core/assetra_center.h"
#include "assetra/native/assetra_c_api.h"
#include "assetra/native/holder_impl.h"
#include "tests/support/config_service.h"
#include "tests/support/event_counter.h"
#include "tests/support/temp_dir.h"

namespace {

std::atomic<int> pullAllEvents{0};

void onPullAll(const AssetraModelDictC*) { ++pullAllEvents; }

void onAllConfigs(void* context, const AssetraModelDictC*) {
  static_cast<ka::testing::EventCounter*>(context)->Add();
}

class AssetraCListenerRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ka::testing::ConfigServiceOptions options;
    options.config_path = dir_.Join("service.json");
    ka::testing::WriteServiceConfig(options.config_path, ka::testing::SampleServiceConfig());
    service_ = std::make_unique<ka::testing::ConfigService>(options);
    address_ = std::make_unique<ka::testing::ScopedServiceAddress>(service_->BaseUrl());
    setOnResConfigInfoPullTypeAllFinished(&onPullAll);
    Init();
  }

  void TearDown() override {
    DestroyInstances();
    setOnResConfigInfoPullTypeAllFinished(nullptr);
  }

  // After the network threads of the pulls have ended: libstdc++ 12's
  // atomic shared pointer unlocks its load with a relaxed store, so the
  // thread checker takes a line those threads log through the centre's
  // record for a race with destorySDK's exchange.
  static void DestroyInstances() {
    EXPECT_TRUE(ka::testing::WaitForNetworkIdle());
    if (const auto center = AssetraCenter::sharedInstance()) center->destorySDK();
  }

  void Init() {
    const std::string kv = dir_.Join("kv");
    const std::string res = dir_.Join("res");
    AssetraInitConfigC config{};
    config.appVersion = "1.0.0";
    config.lumid = "registry-device";
    config.deviceType = "pc";
    config.systemVersion = "12";
    config.kvRootPath = kv.c_str();
    config.resourceRootPath = res.c_str();
    config.updateInterval = 14400;
    initAssetraNative(&config);
  }

  static void* Handle() {
    const AssetraAppIdentityC identity{ka::testing::kTestAppId, ka::testing::kTestAppKey,
                                       "online"};
    return getAssetraNative(&identity);
  }

  static std::shared_ptr<Assetra> InstanceOf(void* handle) {
    return static_cast<HolderImpl*>(handle)->instance;
  }

  // A full pull through the handle; its pull-all events have come when
  // it completes.
  static void FullPull(void* handle) {
    ka::testing::EventCounter done;
    const AllConfigsCompletionBlock block{&done, &onAllConfigs};
    updateAllConfigsWithCompletedNative(handle, &block);
    ASSERT_TRUE(done.WaitFor(1, std::chrono::seconds(20)));
  }

  ka::testing::TempDir dir_;
  std::unique_ptr<ka::testing::ConfigService> service_;
  std::unique_ptr<ka::testing::ScopedServiceAddress> address_;
};

TEST_F(AssetraCListenerRegistryTest, HandlesTakenAtOnceShareOneListener) {
  std::vector<void*> handles(8, nullptr);
  std::vector<std::thread> threads;
  for (void*& handle : handles) threads.emplace_back([&handle] { handle = Handle(); });
  for (std::thread& thread : threads) thread.join();
  for (void* handle : handles) {
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(InstanceOf(handle), InstanceOf(handles[0]));
  }
  // Registering again directly adds nothing either.
  AssetraCListenerRegistry::shared().registerOnce(InstanceOf(handles[0]));
  FullPull(handles[3]);
  EXPECT_EQ(pullAllEvents.load(), 1);
  for (void* handle : handles) releaseAssetraNative(handle);
}

TEST_F(AssetraCListenerRegistryTest, ANewInstanceAfterDestroyGetsItsOwnListener) {
  void* first = Handle();
  ASSERT_NE(first, nullptr);
  FullPull(first);
  EXPECT_EQ(pullAllEvents.load(), 1);

  // A mixed host shuts the instances down and initialises again; the old
  // handle still holds the old instance.
  DestroyInstances();
  Init();
  void* second = Handle();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(InstanceOf(second), InstanceOf(first));
  FullPull(second);
  EXPECT_EQ(pullAllEvents.load(), 2);
  releaseAssetraNative(first);
  releaseAssetraNative(second);

  // A later handle of the live instance adds no listener.
  void* third = Handle();
  FullPull(third);
  EXPECT_EQ(pullAllEvents.load(), 3);
  releaseAssetraNative(third);
}

}  // namespace
