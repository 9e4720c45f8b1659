#include "konfa/core/internal/data/data_manager.h"

#include <gtest/gtest.h>


#include "konfa/core/internal/data/konfa_data_decode.h"
#include "konfa/core/internal/data/stored_config_codec.h"
#include "konfa/core/internal/util/log.h"
#include "tests/support/capture_log.h"
#include "tests/support/data_change_recorder.h"
#include "tests/support/init_listener.h"
#include "tests/support/memory_kv_storage.h"
#include "tests/support/pull_response.h"

namespace konfa {
namespace {

using testing::InitListener;
using testing::TestItem;
using testing::MemoryKVStorage;
using testing::TestResponse;
using Result = DataManager::ApplyResult;

Config StoredEntry(const std::string& key, const std::string& value) {
  Config entry;
  entry.key.value = key;
  entry.value.value = testing::ValueObjectJson(value);
  entry.op.value = 1;
  return entry;
}

class DataManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogDelegate(log_); }
  void TearDown() override { SetLogDelegate({}); }

  std::shared_ptr<DataManager> Loaded(KonfaConfig config = KonfaConfig()) {
    auto manager = Unloaded(std::move(config));
    manager->Init();
    manager->AddDataChangeListener(&recorder_);
    return manager;
  }
  std::shared_ptr<DataManager> Unloaded(KonfaConfig config = KonfaConfig()) {
    return std::make_shared<DataManager>(std::make_shared<KonfaSetting>(std::move(config)),
                                         store_);
  }
  void Store(const std::string& key, const std::string& value) {
    store_->setObject(std::make_shared<Config>(StoredEntry(key, value)), key);
  }
  static Result Apply(DataManager& manager, const TestResponse& reply) {
    return manager.HandleResponseData(testing::DecodedPullResponse(reply),
                                      manager.GetStorageGeneration());
  }
  static std::string Value(DataManager& manager, const std::string& key) {
    auto item = manager.GetDataByKey(key);
    return item ? item->config_value : "<none>";
  }
  static std::vector<std::string> Keys(DataManager& manager) {
    std::vector<std::string> keys;
    for (const auto& entry : manager.GetAllDataMap()) keys.push_back(entry.first);
    return keys;
  }

  std::shared_ptr<testing::CaptureLog> log_ = std::make_shared<testing::CaptureLog>();
  std::shared_ptr<MemoryKVStorage> store_ = std::make_shared<MemoryKVStorage>();
  testing::DataChangeRecorder recorder_;
};

TEST_F(DataManagerTest, LoadsEveryStoredItemAndTheContextThenTellsInitListeners) {
  Config full = StoredEntry("a", "secret-a");
  full.report.value.hitSubTaskID.value = "3";
  full.debugInfo.value = "dbg";
  full.bizContent.value.zel.value.expData.value = "exp";
  full.bizContent.value.zel.value.conditionID.value = "cond";
  store_->setObject(std::make_shared<Config>(full), "a");
  Store("b", "2");
  Config bad = StoredEntry("bad", "");
  bad.value.value = "[\"secret-bad\"]";
  store_->setObject(std::make_shared<Config>(bad), "bad");
  store_->PutText("junk", "not json");
  store_->setString(kKonfaRequestContextKey, "ctx-0");

  auto manager = Unloaded();
  EXPECT_EQ(manager->GetDataByKey("a"), nullptr);
  EXPECT_TRUE(log_->Contains("Is not inited"));
  auto before = std::make_shared<InitListener>();
  manager->AddLocalDataInitListener(before);
  EXPECT_TRUE(before->Codes().empty());
  manager->Init();
  EXPECT_EQ(before->Codes(), std::vector<int>{0});
  auto after = std::make_shared<InitListener>();
  manager->AddLocalDataInitListener(after);
  EXPECT_EQ(after->Codes(), std::vector<int>{0});

  EXPECT_EQ(Keys(*manager), (std::vector<std::string>{"a", "b"}));
  const auto a = manager->GetDataByKey("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->config_value, "secret-a");
  EXPECT_EQ(a->config_value_type, 1);
  EXPECT_EQ(a->report.hitSubTaskID.value, "3");
  EXPECT_EQ(a->debug_info, "dbg");
  EXPECT_EQ(a->zel_data.expData, "exp");
  EXPECT_EQ(a->zel_data.conditionID, "cond");
  EXPECT_EQ(manager->GetContext(), "ctx-0");
  EXPECT_TRUE(log_->Contains("json is not object"));
  EXPECT_TRUE(log_->Contains("DecodeKNDataFromJson Fail, key=[bad]"));
  EXPECT_TRUE(log_->Contains("DecodeKNDataFromJson Fail, key=[junk]"));
  EXPECT_TRUE(log_->Contains("Load cache data total[2]"));
  EXPECT_FALSE(log_->Contains("secret")) << log_->Text();
}

TEST_F(DataManagerTest, LoadWithoutAStoreTells501) {
  auto manager = std::make_shared<DataManager>(std::make_shared<KonfaSetting>(KonfaConfig()),
                                               nullptr);
  auto listener = std::make_shared<InitListener>();
  manager->AddLocalDataInitListener(listener);
  manager->Init();
  EXPECT_EQ(listener->Codes(), std::vector<int>{501});
  EXPECT_TRUE(log_->Contains("kvStorage_ is null in InitLoadData"));
  EXPECT_TRUE(log_->Contains("Fail, error_code=[501]"));
}

TEST_F(DataManagerTest, AppliesAddsChangesAndDeletesToCacheStoreAndListeners) {
  Store("old", "o1");
  auto manager = Loaded();
  // A listener may call back in: additions read their item back.
  recorder_.SetAddHook([weak = std::weak_ptr<DataManager>(manager)](const std::string& key) {
    auto item = weak.lock() ? weak.lock()->GetDataByKey(key) : nullptr;
    return item ? " read=" + item->config_value : std::string();
  });
  store_->PutText("gone", "stored but never cached");
  TestItem fresh{"new", "n1"};
  fresh.type = 4;
  fresh.switch_state = 1;
  fresh.hit_sub_task_id = "12";
  fresh.exp_data = "exp";
  fresh.condition_id = "cond";
  fresh.debug_info = "dbg";
  TestResponse reply;
  reply.items = {fresh,       {"old", "o2"},       {"gone", "", 2}, {"same", "", 0},
                {"twice", "t1"}, {"twice", "t2"}};
  reply.context = "ctx-1";
  reply.biz_data_json = R"({"x":1})";
  EXPECT_EQ(Apply(*manager, reply), Result::kApplied);

  EXPECT_EQ(recorder_.Take(),
            (std::vector<std::string>{"add new=n1 read=n1", "add twice=t1 read=t2",
                                      "change old o1->o2", "change twice t1->t2", "delete gone",
                                      "biz {\n\t\"x\" : 1\n}\n"}));
  EXPECT_EQ(Keys(*manager), (std::vector<std::string>{"new", "old", "twice"}));
  EXPECT_EQ(Value(*manager, "twice"), "t2");
  EXPECT_EQ(manager->GetContext(), "ctx-1");

  // The store got each update's whole entry, the deletion and the context.
  EXPECT_EQ(store_->Text("new"),
            R"({"bizContent":{"zel":{"conditionID":"cond","expData":"exp"}},"debugInfo":"dbg",)"
            R"("key":"new","op":1,"report":{"hitSubTaskID":"12"},)"
            R"("value":"{\"config_value\":\"n1\",\"config_value_type\":4,\"switch_state\":1}"})"
            "\n");
  EXPECT_EQ(store_->objectForKey("twice").value.value, testing::ValueObjectJson("t2"));
  EXPECT_FALSE(store_->containsKey("gone"));
  EXPECT_FALSE(store_->containsKey("same"));
  EXPECT_EQ(store_->Text(kKonfaRequestContextKey), "ctx-1");

  manager->NotifyAllDataUpdated();
  EXPECT_EQ(recorder_.Take(), std::vector<std::string>{"all"});
}

// Every member of the item the host reads, for comparing items.
std::string Described(const KonfaData& item) {
  return item.key + "|" + std::to_string(item.config_value_type) + "|" + item.config_value + "|" +
         std::to_string(item.switch_state) + "|" + item.report.hitSubTaskID.value + "|" +
         item.zel_data.expData + "|" + item.zel_data.conditionID + "|" + item.debug_info;
}

// An update that repeats the value text of a cached item (loaded or
// pulled) takes its value members from that item; it must read exactly as
// a fresh decode of the entry would.
TEST_F(DataManagerTest, UpdatesRepeatingACachedValueTextReadAsFreshlyDecoded) {
  const struct {
    const char* name;
    const char* first;   // value text cached first
    const char* second;  // value text of the next response
  } cases[] = {
      {"same text", R"({"config_value":"on","config_value_type":3,"switch_state":1})",
       R"({"config_value":"on","config_value_type":3,"switch_state":1})"},
      {"defaults", "{}", "{}"},
      {"extra members and escapes", R"({"config_value":"caf\u00e9 \"q\"","extra":[1,{}]})",
       R"({"config_value":"caf\u00e9 \"q\"","extra":[1,{}]})"},
      {"a comment", R"(/* c */ {"config_value":"x"})", R"(/* c */ {"config_value":"x"})"},
      {"text changed, value not", R"({"config_value":"x"})", R"({"config_value":"x" })"},
      {"value changed", R"({"config_value":"x"})", R"({"config_value":"y","switch_state":2})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_ = std::make_shared<MemoryKVStorage>();
    Config stored = StoredEntry("loaded", "");
    stored.value.value = c.first;
    store_->setObject(std::make_shared<Config>(stored), "loaded");
    auto manager = Loaded();
    TestItem pulled{"pulled"};
    pulled.raw_value = c.first;
    TestResponse first;
    first.items = {pulled};
    ASSERT_EQ(Apply(*manager, first), Result::kApplied);

    TestResponse next;
    for (const char* key : {"loaded", "pulled"}) {
      TestItem item{key};
      item.raw_value = c.second;
      item.hit_sub_task_id = "9";
      item.exp_data = "exp-2";
      item.condition_id = "cond-2";
      item.debug_info = "dbg-2";
      next.items.push_back(item);
    }
    const KonfaPullResponse decoded = testing::DecodedPullResponse(next);
    std::vector<std::shared_ptr<KonfaData>> updates;
    ASSERT_EQ(manager->HandleResponseData(decoded, manager->GetStorageGeneration(), &updates),
              Result::kApplied);
    ASSERT_EQ(updates.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      const Config& entry = decoded.configs.value[i];
      KonfaData fresh(entry.key.value);
      ASSERT_TRUE(DecodeKonfaDataFromConfig(entry, fresh));
      EXPECT_EQ(Described(*manager->GetDataByKey(entry.key.value)), Described(fresh));
      EXPECT_EQ(Described(*updates[i]), Described(fresh));
    }
    recorder_.Take();
  }
}

TEST_F(DataManagerTest, AResponseThatDoesNotSplitChangesNothing) {
  TestItem undecodable("c");
  undecodable.raw_value = "[]";
  const struct {
    const char* name;
    TestItem bad;
    const char* logged;
  } cases[] = {
      {"unknown op", TestItem("c", "3", 3), "Unknown op[3], key[c]"},
      {"undecodable value", undecodable, "json is not object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_->clearAll();
    Store("a", "1");
    store_->setString(kKonfaRequestContextKey, "ctx-0");
    auto manager = Loaded();
    const auto stored = store_->Contents();
    for (bool overwrite : {false, true}) {
      TestResponse reply;
      reply.items = {{"b", "2"}, c.bad, {"a", "", 2}};
      reply.overwrite = overwrite;
      EXPECT_EQ(Apply(*manager, reply), Result::kCacheFailed);
      EXPECT_TRUE(log_->Contains(c.logged));
      EXPECT_EQ(Keys(*manager), std::vector<std::string>{"a"});
      EXPECT_EQ(manager->GetContext(), "ctx-0");
      EXPECT_EQ(store_->Contents(), stored);
      EXPECT_TRUE(recorder_.Take().empty());
    }
    manager->RemoveDataChangeListener(&recorder_);
  }
}

TEST_F(DataManagerTest, OverwriteReplacesCachePinsContextAndStore) {
  Store("a", "1");
  Store("b", "2");
  store_->setString(kKonfaRequestContextKey, "ctx-0");
  KonfaConfig config;
  config.fixed_keys = {"a"};
  auto manager = Loaded(config);
  EXPECT_EQ(Value(*manager, "a"), "1");  // pinned
  TestResponse reply;
  reply.items = {{"c", "3"}, {"b", "", 0}};
  reply.overwrite = true;
  reply.context = "ctx-1";
  EXPECT_EQ(Apply(*manager, reply), Result::kApplied);
  // Against the emptied cache every update is an addition; nothing is
  // reported deleted, and the op 0 entry finds nothing cached.
  EXPECT_EQ(recorder_.Take(), (std::vector<std::string>{"add c=3", "biz "}));
  EXPECT_EQ(Keys(*manager), std::vector<std::string>{"c"});
  EXPECT_EQ(Value(*manager, "a"), "<none>");
  EXPECT_EQ(manager->GetContext(), "ctx-1");
  std::vector<std::string> stored;
  for (const auto& entry : store_->Contents()) stored.push_back(entry.first);
  EXPECT_EQ(stored, (std::vector<std::string>{"c", kKonfaRequestContextKey}));
}

TEST_F(DataManagerTest, AResponseWithoutContextUpdatesOnlyTheCache) {
  auto manager = Loaded();
  TestResponse reply;
  reply.items = {{"a", "1"}};
  reply.context = "";
  EXPECT_EQ(Apply(*manager, reply), Result::kApplied);
  EXPECT_EQ(Value(*manager, "a"), "1");
  EXPECT_TRUE(store_->Contents().empty());
  EXPECT_TRUE(log_->Contains("Context is empty"));
  EXPECT_TRUE(log_->Contains("do not need to cache response"));
}

TEST_F(DataManagerTest, AFixedKeyKeepsItsFirstReadValueUntilThePinIsDropped) {
  KonfaConfig config;
  config.fixed_keys = {"f"};
  auto manager = Loaded(config);
  auto pull = [&](const std::string& value, int op = 1) {
    TestResponse reply;
    reply.items = {{"f", value, op}};
    ASSERT_EQ(Apply(*manager, reply), Result::kApplied);
  };
  pull("secret-1");
  EXPECT_EQ(Value(*manager, "f"), "secret-1");
  pull("secret-2");
  EXPECT_EQ(Value(*manager, "f"), "secret-1");
  EXPECT_EQ(manager->GetAllDataMap().at("f")->config_value, "secret-2");
  EXPECT_TRUE(log_->Contains("it_fixed_data = f"));

  EXPECT_TRUE(manager->RemoveDataByKey("f"));
  EXPECT_EQ(Value(*manager, "f"), "<none>");
  pull("secret-3");
  EXPECT_EQ(Value(*manager, "f"), "secret-3");
  pull("secret-4");
  EXPECT_EQ(Value(*manager, "f"), "secret-3");

  pull("", 2);  // a deletion by the service drops the pin
  EXPECT_EQ(Value(*manager, "f"), "<none>");
  pull("secret-5");
  EXPECT_EQ(Value(*manager, "f"), "secret-5");

  manager->ClearAllCache();  // keeps pins
  EXPECT_TRUE(manager->GetAllDataMap().empty());
  EXPECT_EQ(Value(*manager, "f"), "secret-5");

  manager->SwitchStorage(std::make_shared<MemoryKVStorage>());
  EXPECT_EQ(Value(*manager, "f"), "<none>");
  EXPECT_FALSE(log_->Contains("secret")) << log_->Text();
}

TEST_F(DataManagerTest, PrunedKeysLeaveCacheAndStore) {
  const struct {
    int32_t system_id;
    std::vector<int64_t> scene_ids;
    bool pruned;
  } cases[] = {{10013, {7}, true}, {10013, {}, false}, {10001, {7}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.system_id << " scenes " << c.scene_ids.size());
    store_->clearAll();
    Store("a", "1");
    Store("b", "2");
    Store("c", "3");
    KonfaConfig config;
    config.system_id = c.system_id;
    config.zel_biz_settings.scene_ids = c.scene_ids;
    auto manager = Loaded(config);
    TestResponse reply;
    reply.items = {{"a", "", 0}, {"b", "22"}, {"d", "", 2}};
    EXPECT_EQ(Apply(*manager, reply), Result::kApplied);
    const std::vector<std::string> deleted =
        c.pruned ? std::vector<std::string>{"delete d", "delete c"}
                 : std::vector<std::string>{"delete d"};
    auto events = recorder_.Take();
    events.erase(events.begin(), events.begin() + 1);  // "change b 2->22"
    events.pop_back();                                 // "biz "
    EXPECT_EQ(events, deleted);
    EXPECT_EQ(store_->containsKey("c"), !c.pruned);
    // The next start does not bring a pruned item back.
    auto reloaded = Unloaded(config);
    reloaded->Init();
    EXPECT_EQ(reloaded->GetDataByKey("c") != nullptr, !c.pruned);
    manager->RemoveDataChangeListener(&recorder_);
  }
}

TEST_F(DataManagerTest, AResponseSentBeforeASwitchIsRefused) {
  Store("a", "1");
  auto manager = Loaded();
  const uint64_t sent_under = manager->GetStorageGeneration();
  const auto old_contents = store_->Contents();
  auto other = std::make_shared<MemoryKVStorage>();
  manager->SwitchStorage(other);
  manager->Init();
  TestResponse reply;
  reply.items = {{"b", "2"}};
  reply.context = "ctx-old-user";
  EXPECT_EQ(manager->HandleResponseData(testing::DecodedPullResponse(reply), sent_under),
            Result::kStaleGeneration);
  EXPECT_TRUE(manager->GetAllDataMap().empty());
  EXPECT_EQ(manager->GetContext(), "");
  EXPECT_TRUE(other->Contents().empty());
  EXPECT_EQ(store_->Contents(), old_contents);
  EXPECT_TRUE(recorder_.Take().empty());
  // Under the current generation the same response applies to the new store.
  EXPECT_EQ(Apply(*manager, reply), Result::kApplied);
  EXPECT_TRUE(other->containsKey("b"));
}

TEST_F(DataManagerTest, RemovalAndClearReachTheStore) {
  Store("a", "1");
  Store("b", "2");
  store_->setString(kKonfaRequestContextKey, "ctx-0");
  auto manager = Loaded();
  store_->PutText("uncached", "x");
  EXPECT_FALSE(manager->RemoveDataByKey("uncached"));
  EXPECT_TRUE(log_->Contains("Key not found: key = uncached"));
  EXPECT_FALSE(store_->containsKey("uncached"));
  EXPECT_FALSE(manager->RemoveDataByKey(""));
  EXPECT_TRUE(manager->RemoveDataByKey("a"));
  EXPECT_FALSE(store_->containsKey("a"));
  manager->ClearAllCache();
  EXPECT_TRUE(manager->GetAllDataMap().empty());
  EXPECT_EQ(manager->GetContext(), "");
  EXPECT_TRUE(store_->Contents().empty());
  EXPECT_TRUE(recorder_.Take().empty());  // no listener is told
}

TEST_F(DataManagerTest, DestroyRefusesEverythingAfterwards) {
  Store("a", "1");
  auto manager = Loaded();
  auto init_listener = std::make_shared<InitListener>();
  manager->AddLocalDataInitListener(init_listener);
  manager->Destroy();
  log_->Clear();
  EXPECT_EQ(manager->GetDataByKey("a"), nullptr);
  EXPECT_TRUE(manager->GetAllDataMap().empty());
  EXPECT_FALSE(manager->RemoveDataByKey("a"));
  TestResponse reply;
  reply.items = {{"b", "2"}};
  EXPECT_EQ(Apply(*manager, reply), Result::kCacheFailed);
  manager->NotifyAllDataUpdated();
  EXPECT_TRUE(recorder_.Take().empty());
  manager->Init();  // no store any more
  EXPECT_EQ(init_listener->Codes(), std::vector<int>{0});
  manager->Destroy();
  EXPECT_TRUE(log_->Contains("Is not inited"));
  EXPECT_TRUE(store_->containsKey("a"));  // the stored data stays
}

}  // namespace
}  // namespace konfa
