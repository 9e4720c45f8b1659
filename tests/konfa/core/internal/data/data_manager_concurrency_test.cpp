#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "konfa/core/internal/data/data_manager.h"
#include "tests/support/memory_kv_storage.h"
#include "tests/support/pull_response.h"

namespace konfa {
namespace {

using testing::MemoryKVStorage;
using testing::TestResponse;

void StoreItems(MemoryKVStorage& store, const std::string& prefix, int count) {
  for (int i = 0; i < count; ++i) {
    auto entry = std::make_shared<Config>();
    entry->key.value = prefix + std::to_string(i);
    entry->value.value = testing::ValueObjectJson(prefix + "value");
    entry->op.value = 1;
    store.setObject(entry, entry->key.value);
  }
}

TestResponse ItemsOf(const std::string& prefix, int count, int round) {
  TestResponse reply;
  for (int i = 0; i < count; ++i) {
    reply.items.push_back({prefix + std::to_string(i), prefix + std::to_string(round)});
  }
  reply.context = prefix + "context";
  return reply;
}

// Readers on several threads while user A's responses apply and the store
// switches to user B: none of A's items or context may reach B's cache or
// store, and every read sees a whole item.
TEST(DataManagerConcurrencyTest, ReadsApplyAndSwitchNeverMixUsers) {
  auto store_a = std::make_shared<MemoryKVStorage>();
  auto store_b = std::make_shared<MemoryKVStorage>();
  StoreItems(*store_a, "a_", 20);
  StoreItems(*store_b, "b_", 20);
  KonfaConfig config;
  config.fixed_keys = {"a_1", "b_1"};
  auto manager = std::make_shared<DataManager>(std::make_shared<KonfaSetting>(config), store_a);
  manager->Init();

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 6; ++r) {
    readers.emplace_back([&, r] {
      while (!stop) {
        const std::string key = (r % 2 == 0 ? "a_" : "b_") + std::to_string(r % 3);
        if (auto item = manager->GetDataByKey(key)) {
          if (item->key != key || item->config_value.compare(0, 2, key, 0, 2) != 0) ++torn;
        }
        for (const auto& [key2, item2] : manager->GetAllDataMap()) {
          if (item2->key != key2) ++torn;
        }
        manager->GetContext();
      }
    });
  }

  const uint64_t user_a = manager->GetStorageGeneration();
  std::atomic<int> applied{0};
  std::atomic<int> refused{0};
  std::thread applier([&] {
    for (int round = 0; round < 150; ++round) {
      const auto response = testing::DecodedPullResponse(ItemsOf("a_", 20, round));
      switch (manager->HandleResponseData(response, user_a)) {
        case DataManager::ApplyResult::kApplied:
          ++applied;
          break;
        case DataManager::ApplyResult::kStaleGeneration:
          ++refused;
          break;
        case DataManager::ApplyResult::kCacheFailed:
          ADD_FAILURE() << "cache step failed";
          break;
      }
    }
  });
  while (applied < 20) std::this_thread::yield();
  manager->SwitchStorage(store_b);
  manager->Init();
  applier.join();
  stop = true;
  for (auto& reader : readers) reader.join();

  EXPECT_EQ(torn, 0);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(applied + refused, 150);
  for (const auto& [key, item] : manager->GetAllDataMap()) EXPECT_EQ(key.substr(0, 2), "b_");
  EXPECT_EQ(manager->GetAllDataMap().size(), 20u);
  EXPECT_EQ(manager->GetDataByKey("a_1"), nullptr);
  EXPECT_NE(manager->GetContext(), "a_context");
  for (const auto& [key, text] : store_b->Contents()) {
    EXPECT_EQ(key.substr(0, 2), "b_");
    EXPECT_EQ(text.find("a_"), std::string::npos) << key;
  }
}

// Fixed keys read for the first time while the service deletes them are
// never left pinned.
TEST(DataManagerConcurrencyTest, ADeletedKeyIsNeverPinned) {
  constexpr int kKeys = 100;
  KonfaConfig config;
  TestResponse adds;
  TestResponse deletes;
  for (int i = 0; i < kKeys; ++i) {
    const std::string key = "f" + std::to_string(i);
    config.fixed_keys.insert(key);
    adds.items.push_back({key, "v"});
    deletes.items.push_back({key, "", 2});
  }
  const KonfaPullResponse add_all = testing::DecodedPullResponse(adds);
  const KonfaPullResponse delete_all = testing::DecodedPullResponse(deletes);
  auto manager = std::make_shared<DataManager>(std::make_shared<KonfaSetting>(config),
                                               std::make_shared<MemoryKVStorage>());
  manager->Init();
  const uint64_t generation = manager->GetStorageGeneration();
  for (int round = 0; round < 200; ++round) {
    ASSERT_EQ(manager->HandleResponseData(add_all, generation),
              DataManager::ApplyResult::kApplied);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
      readers.emplace_back([&, r] {
        ++ready;
        while (!go) std::this_thread::yield();
        while (!stop) {
          for (int i = 0; i < kKeys; ++i) {
            manager->GetDataByKey("f" + std::to_string(r == 0 ? i : kKeys - 1 - i));
          }
        }
      });
    }
    while (ready < 2) std::this_thread::yield();
    go = true;
    ASSERT_EQ(manager->HandleResponseData(delete_all, generation),
              DataManager::ApplyResult::kApplied);
    stop = true;
    for (auto& reader : readers) reader.join();
    for (int i = 0; i < kKeys; ++i) {
      ASSERT_EQ(manager->GetDataByKey("f" + std::to_string(i)), nullptr)
          << "round " << round << " key " << i;
    }
  }
}

}  // namespace
}  // namespace konfa
