#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "konfa/core/create_konfa.h"
#include "konfa/core/internal/konfa.h"
#include "tests/support/fake_network.h"
#include "tests/support/memory_kv_storage.h"
#include "tests/support/per_user_answers.h"
#include "tests/support/pull_outcomes.h"
#include "tests/support/service_double.h"

namespace konfa {
namespace {

// Pulls and reads on several threads while the user switches back and
// forth and answers arrive on the network's threads: every pull ends
// once, and no user's item reaches another user's store or cache.
TEST(KonfaConcurrencyTest, PullsReadsAndSwitchesNeverMixUsers) {
  testing::ServiceDouble service;
  if (!service.Available()) GTEST_SKIP() << "the build was given a real service key";
  auto network = std::make_shared<testing::FakeNetwork>();
  auto factory = std::make_shared<testing::MemoryKVStorageFactory>();
  network->SetScript(testing::AnswerEachUser(service, "-value"));
  KonfaConfig config;
  config.app_id = "a";
  config.app_key = "k";
  config.user_id = "u0";
  config.logic_environment = "e";
  DependencyInjector injector;
  injector.network = network;
  injector.kv_factory = factory;
  std::shared_ptr<IKonfa> core = CreateKonfa(config, injector);
  ASSERT_TRUE(core->Init());

  constexpr int kPullers = 3;
  constexpr int kPulls = 25;
  auto outcomes = std::make_shared<testing::PullOutcomes>();
  std::atomic<bool> stop{false};
  std::atomic<int> wrong_reads{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < kPullers; ++p) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPulls; ++i) ASSERT_TRUE(core->RequestFullRemoteData(outcomes));
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!stop) {
        for (const auto& [key, item] : core->GetKonfaAllDataMap()) {
          // Each item's value names the user its key names.
          if (item->config_value != key.substr(0, key.find('.')) + "-value") ++wrong_reads;
        }
        core->GetKonfaDataByKey("u1.k1");
      }
    });
  }
  std::thread switcher([&] {
    for (int i = 0; i < 12; ++i) {
      core->SwitchUserId("u" + std::to_string(i % 3), [](int code) { EXPECT_EQ(code, 0); });
    }
  });
  switcher.join();
  for (int p = 0; p < kPullers; ++p) threads[p].join();
  ASSERT_TRUE(outcomes->WaitFor(kPullers * kPulls));
  stop = true;
  for (size_t t = kPullers; t < threads.size(); ++t) threads[t].join();
  network->JoinThreads();

  EXPECT_EQ(outcomes->Outcomes().size(), static_cast<size_t>(kPullers * kPulls));
  for (int code : outcomes->Codes()) EXPECT_TRUE(code == 0 || code == 103) << code;
  EXPECT_EQ(wrong_reads, 0);
  for (int u = 0; u < 3; ++u) {
    KonfaConfig identity = config;
    identity.user_id = "u" + std::to_string(u);
    for (const auto& [key, text] : factory->Store(GenerateStorageId(identity))->Contents()) {
      if (key == kKonfaRequestContextKey) {
        EXPECT_EQ(text, identity.user_id + "-ctx");
      } else {
        EXPECT_EQ(key, identity.user_id + ".k1");
      }
    }
  }
  const std::string user = "u" + std::to_string(11 % 3);
  for (const auto& [key, item] : core->GetKonfaAllDataMap()) EXPECT_EQ(key, user + ".k1");
  core->Destroy();
}

}  // namespace
}  // namespace konfa
