// The configuration cache over a Tessel store in a temporary root: loading,
// latest and locked records, the write-through rules, and its reload when
// the store reports a change from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/cache/assetra_config_cache.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_config_item.h"
#include "tests/support/assetra_capture_log.h"
#include "tests/support/assetra_tessel_test_store.h"

namespace {

using assetra::testing::TesselTestStore;
using Config = std::shared_ptr<AssetraConfigItem>;

Config Record(const std::string& id, int version, const std::string& taskId = "") {
  return assetra::testing::TestConfigRecord(id, version, taskId);
}

Config Copy(const Config& config) { return std::make_shared<AssetraConfigItem>(*config); }

std::vector<std::string> Ids(const std::vector<Config>& configs) {
  std::vector<std::string> ids;
  for (const Config& config : configs) ids.push_back(config->id);
  return ids;
}

// Holds the thread of a store hook until the test opens it, or until a
// time limit passes.
class Gate {
 public:
  void Arrive(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    reached_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, limit, [&] { return open_; });
  }
  bool WaitReached() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return reached_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool reached_ = false;
  bool open_ = false;
};

class AssetraConfigCacheTest : public ::testing::Test {
 protected:
  std::unique_ptr<AssetraConfigCache> MakeCache() {
    return std::make_unique<AssetraConfigCache>(appInfo_, root_.mediator);
  }
  // The store the last cache made opened.
  std::shared_ptr<TesselTestStore> Store() { return root_.factory->Store(appInfo_->identifier()); }
  // Writes a record into the instance's store as another process would.
  void PutStored(const Config& config) { Seed()->PutText(config->id, config->toJsonString()); }
  std::shared_ptr<TesselTestStore> Seed() {
    if (!seed_) {
      seed_ = std::static_pointer_cast<TesselTestStore>(
          root_.factory->createKVStorageWithName(appInfo_->identifier(), false));
    }
    return seed_;
  }

  assetra::testing::TesselTestRoot root_;
  std::shared_ptr<AssetraAppInfo> appInfo_ =
      std::make_shared<AssetraAppInfo>("app1", "key", AssetraTargetApp, "test", "", nullptr);
  std::shared_ptr<TesselTestStore> seed_;
};

TEST_F(AssetraConfigCacheTest, LoadsEveryReadableRecordOfTheInstanceStore) {
  PutStored(Record("b", 2));
  PutStored(Record("a", 1, "t1"));
  Seed()->PutText("junk", "{not json");
  auto cache = MakeCache();

  ASSERT_NE(root_.factory->Store("app1_app_test"), nullptr);
  EXPECT_EQ(Ids(cache->allLatestConfigs()), (std::vector<std::string>{"a", "b"}));
  ASSERT_NE(cache->latestConfigForId("a"), nullptr);
  EXPECT_EQ(cache->latestConfigForId("a")->taskId, "t1");
  EXPECT_EQ(cache->latestConfigForId("junk"), nullptr);
  EXPECT_EQ(cache->latestConfigForId(""), nullptr);
  EXPECT_EQ(cache->lockedConfigForId("a"), nullptr);  // locks are never stored
}

TEST_F(AssetraConfigCacheTest, LockedRecordsStayInMemoryAndLookupsAreLogged) {
  auto log = assetra::testing::InstallCaptureLog();
  PutStored(Record("a", 1));
  auto cache = MakeCache();
  const int writes = Store()->WriteCount();
  const int syncs = Store()->SyncCount();

  Config locked = Record("a", 7, "t7");
  cache->lockConfig(locked);
  cache->lockConfig(Record("", 1));  // not valid
  EXPECT_EQ(cache->lockedConfigForId("a"), locked);
  EXPECT_EQ(cache->latestConfigForId("a")->version, 1);
  EXPECT_TRUE(log->Contains("lockedConfigForId:id=a_version=7_taskId=t7"));
  EXPECT_TRUE(log->Contains("latestConfigForId:id=a_version=1_taskId="));
  EXPECT_EQ(log->Lines().back().level, 2);

  log->Clear();
  EXPECT_EQ(cache->lockedConfigForId("missing"), nullptr);
  EXPECT_EQ(log->Lines().size(), 0u);  // misses say nothing

  cache->removeLockedConfigForId("a");
  EXPECT_EQ(cache->lockedConfigForId("a"), nullptr);
  EXPECT_NE(cache->latestConfigForId("a"), nullptr);
  EXPECT_EQ(Store()->WriteCount(), writes);
  EXPECT_EQ(Store()->SyncCount(), syncs);
}

// Records without a task id all share the empty one, so only the JSON
// text tells a repeat from a new version or a merge into the same version.
TEST_F(AssetraConfigCacheTest, UpdateSkipsTheStoreOnlyForAnIdenticalRecord) {
  struct Case {
    const char* id;
    const char* taskId;
    void (*change)(AssetraConfigItem&);
    bool written;
  };
  const Case cases[] = {
      {"same", "", [](AssetraConfigItem&) {}, false},
      {"same-task", "t1", [](AssetraConfigItem&) {}, false},
      {"new-version", "", [](AssetraConfigItem& c) { c.version = 2; }, true},
      {"merged", "", [](AssetraConfigItem& c) { c.relativeLocalPath = "/merged_1"; }, true},
      {"same-task-new-md5", "t1",
       [](AssetraConfigItem& c) { c.md5 = "ffffffffffffffffffffffffffffffff"; }, true},
  };
  auto cache = MakeCache();
  auto store = Store();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Config old = Record(c.id, 1, c.taskId);
    cache->updateLatestConfig(old);
    const int writes = store->WriteCount();
    const int syncs = store->SyncCount();

    Config next = Copy(old);
    c.change(*next);
    cache->updateLatestConfig(next);

    EXPECT_EQ(cache->latestConfigForId(c.id), c.written ? next : old);
    EXPECT_EQ(store->WriteCount(), writes + (c.written ? 1 : 0));
    EXPECT_EQ(store->SyncCount(), syncs + (c.written ? 1 : 0));
    EXPECT_EQ(store->Text(c.id), next->toJsonString());
  }

  // What was written is what a later run loads.
  auto reloaded = MakeCache();
  for (const Case& c : cases) {
    ASSERT_NE(reloaded->latestConfigForId(c.id), nullptr);
    EXPECT_EQ(reloaded->latestConfigForId(c.id)->toJsonString(),
              cache->latestConfigForId(c.id)->toJsonString());
  }
}

TEST_F(AssetraConfigCacheTest, InvalidRecordsChangeNothing) {
  auto cache = MakeCache();
  auto store = Store();
  Config noId = Record("", 1);
  Config noMd5 = Record("a", 1);
  noMd5->md5.clear();
  Config noUrl = Record("b", 1);
  noUrl->downloadUrl.clear();
  for (const Config& config : {Config(), noId, noMd5, noUrl}) {
    cache->updateLatestConfig(config);
    cache->lockConfig(config);
  }
  EXPECT_TRUE(cache->allLatestConfigs().empty());
  EXPECT_EQ(cache->lockedConfigForId("a"), nullptr);
  EXPECT_EQ(cache->lockedConfigForId("b"), nullptr);
  EXPECT_EQ(store->WriteCount(), 0);
  EXPECT_EQ(store->SyncCount(), 0);
  EXPECT_TRUE(store->RawKeys().empty());
}

TEST_F(AssetraConfigCacheTest, RemovalsReachTheStore) {
  PutStored(Record("a", 1));
  PutStored(Record("b", 1));
  auto cache = MakeCache();
  auto store = Store();
  cache->lockConfig(Record("b", 1));

  cache->removeLatestConfigForId("a");
  EXPECT_EQ(cache->latestConfigForId("a"), nullptr);
  EXPECT_EQ(store->Text("a"), "");
  EXPECT_EQ(store->SyncCount(), 1);

  // A value the cache never loaded is removed all the same.
  PutStored(Record("late", 1));
  cache->removeLatestConfigForId("late");
  EXPECT_EQ(store->Text("late"), "");
  EXPECT_EQ(store->SyncCount(), 2);

  cache->removeLatestConfigForId("");
  EXPECT_EQ(store->SyncCount(), 2);

  cache->removeAllConfigs();
  EXPECT_TRUE(cache->allLatestConfigs().empty());
  EXPECT_EQ(cache->lockedConfigForId("b"), nullptr);
  EXPECT_TRUE(store->RawKeys().empty());
  EXPECT_EQ(store->SyncCount(), 3);
}

// While the reload reads the store, lookups still answer with the records
// held before; the swap brings the store's records. Locked records are
// this process's own: a reload keeps them, the store's newer version and
// a record the store no longer has included.
TEST_F(AssetraConfigCacheTest, ChangeReloadsWithoutAnEmptyWindowAndKeepsLocks) {
  PutStored(Record("a", 1));
  PutStored(Record("b", 1));
  auto cache = MakeCache();
  auto store = Store();
  Config lockedA = Record("a", 1);
  Config lockedB = Record("b", 1);
  cache->lockConfig(lockedA);
  cache->lockConfig(lockedB);

  PutStored(Record("a", 2));
  PutStored(Record("c", 1));
  Seed()->removeValueForKey("b");
  Gate gate;
  std::atomic<bool> armed{true};
  store->SetHook([&](const std::string& operation) {
    if (operation == "allKeys" && armed.exchange(false)) gate.Arrive(std::chrono::seconds(30));
  });
  std::jthread notifier([&] { EXPECT_TRUE(store->FireUpdate()); });

  ASSERT_TRUE(gate.WaitReached());
  Config during = cache->latestConfigForId("a");
  EXPECT_TRUE(during && during->version == 1);
  EXPECT_EQ(Ids(cache->allLatestConfigs()), (std::vector<std::string>{"a", "b"}));
  gate.Open();
  notifier.join();

  EXPECT_EQ(cache->latestConfigForId("a")->version, 2);
  EXPECT_EQ(Ids(cache->allLatestConfigs()), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(cache->lockedConfigForId("a"), lockedA);
  EXPECT_EQ(cache->lockedConfigForId("b"), lockedB);
  EXPECT_EQ(cache->lockedConfigForId("c"), nullptr);

  // Only an unlock or a removal of everything lets go of a lock.
  EXPECT_TRUE(store->FireUpdate());
  cache->removeLockedConfigForId("a");
  EXPECT_EQ(cache->lockedConfigForId("a"), nullptr);
  EXPECT_EQ(cache->lockedConfigForId("b"), lockedB);
}

// A reload that has read an older record must not put it back over an
// update made while it ran. The hook holds the reload after its read for
// a bounded time; a correct cache holds the update until the reload ends.
TEST_F(AssetraConfigCacheTest, ReloadDoesNotUndoAnUpdateMadeMeanwhile) {
  PutStored(Record("a", 1));
  auto cache = MakeCache();
  auto store = Store();
  PutStored(Record("a", 2));

  Gate gate;
  std::atomic<bool> armed{true};
  store->SetHook([&](const std::string& operation) {
    if (operation == "objectForKey:a" && armed.exchange(false)) {
      gate.Arrive(std::chrono::milliseconds(300));
    }
  });
  std::jthread notifier([&] { store->FireUpdate(); });
  ASSERT_TRUE(gate.WaitReached());
  Config newest = Record("a", 3);
  std::jthread updater([&] {
    cache->updateLatestConfig(newest);
    gate.Open();
  });
  notifier.join();
  updater.join();

  EXPECT_EQ(cache->latestConfigForId("a"), newest);
  EXPECT_EQ(store->Text("a"), newest->toJsonString());
}

TEST_F(AssetraConfigCacheTest, ConcurrentUseNeverFindsTheCacheEmpty) {
  PutStored(Record("a", 0));
  auto cache = MakeCache();
  auto store = Store();
  std::atomic<bool> stop{false};
  std::atomic<int> misses{0};
  std::vector<std::jthread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        if (!cache->latestConfigForId("a") || cache->allLatestConfigs().empty()) ++misses;
        cache->lockedConfigForId("a");
      }
    });
  }
  std::jthread notifier([&] {
    for (int i = 0; i < 100; ++i) store->FireUpdate();
  });
  std::jthread writer([&] {
    for (int version = 1; version <= 100; ++version) {
      cache->updateLatestConfig(Record("a", version));
      cache->lockConfig(Record("a", version));
    }
  });
  notifier.join();
  writer.join();
  stop = true;
  for (std::jthread& reader : readers) reader.join();

  EXPECT_EQ(misses.load(), 0);
  EXPECT_EQ(cache->latestConfigForId("a")->version, 100);
  EXPECT_EQ(store->Text("a"), cache->latestConfigForId("a")->toJsonString());
}

// The store outlives the cache here (the factory keeps it): a reload in
// flight ends before the cache goes, and later notifications reach nothing.
TEST_F(AssetraConfigCacheTest, DestructionWaitsForAReloadAndCutsTheCallbackOff) {
  PutStored(Record("a", 1));
  auto cache = MakeCache();
  auto store = Store();
  Gate gate;
  std::atomic<bool> armed{true};
  std::atomic<int> reads{0};
  store->SetHook([&](const std::string& operation) {
    if (operation != "allKeys") return;
    ++reads;
    if (armed.exchange(false)) gate.Arrive(std::chrono::milliseconds(300));
  });
  std::jthread notifier([&] { store->FireUpdate(); });
  ASSERT_TRUE(gate.WaitReached());
  std::jthread destroyer([&] {
    cache.reset();
    gate.Open();
  });
  notifier.join();
  destroyer.join();

  const int readsAtEnd = reads.load();
  EXPECT_TRUE(store->FireUpdate());  // the store still holds the callback
  std::jthread([&] { store->FireUpdate(); }).join();
  EXPECT_EQ(reads.load(), readsAtEnd);
}

}  // namespace
