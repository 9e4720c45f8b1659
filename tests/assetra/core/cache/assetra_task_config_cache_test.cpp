// The task configuration cache over a Tessel store in a temporary root.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "assetra/core/cache/assetra_task_config_cache.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_config_item.h"
#include "tests/support/assetra_capture_log.h"
#include "tests/support/assetra_tessel_test_store.h"

namespace {

using Config = std::shared_ptr<AssetraConfigItem>;

Config Record(const std::string& id, int version) {
  return assetra::testing::TestConfigRecord(id, version);
}

class AssetraTaskConfigCacheTest : public ::testing::Test {
 protected:
  assetra::testing::TesselTestRoot root_;
  std::shared_ptr<AssetraAppInfo> appInfo_ =
      std::make_shared<AssetraAppInfo>("app1", "key", AssetraTargetCommon, "online", "s", nullptr);
  AssetraTaskConfigCache cache_{appInfo_, root_.mediator};
};

TEST_F(AssetraTaskConfigCacheTest, KeepsRecordsUnderTaskKeysAndWritesThemThrough) {
  auto log = assetra::testing::InstallCaptureLog();
  auto store = root_.factory->Store("app1_common_online_s_task");
  ASSERT_NE(store, nullptr);

  Config first = Record("a", 1);
  cache_.setConfigForTaskId(first, "task-1");
  EXPECT_EQ(cache_.configForTaskId("task-1"), first);
  EXPECT_EQ(store->Text("task-1"), first->toJsonString());
  EXPECT_EQ(store->SyncCount(), 1);
  EXPECT_TRUE(log->Contains("configForTaskId:id=a_version=1_taskId="));

  Config second = Record("a", 2);
  cache_.setConfigForTaskId(second, "task-1");
  EXPECT_EQ(cache_.configForTaskId("task-1"), second);
  EXPECT_EQ(store->Text("task-1"), second->toJsonString());

  // Empty keys and records are ignored.
  cache_.setConfigForTaskId(first, "");
  cache_.setConfigForTaskId(nullptr, "task-2");
  EXPECT_EQ(cache_.configForTaskId(""), nullptr);
  EXPECT_EQ(cache_.configForTaskId("task-2"), nullptr);
  EXPECT_EQ(store->WriteCount(), 2);
  EXPECT_EQ(store->SyncCount(), 2);

  cache_.removeConfigForTaskId("task-1");
  EXPECT_EQ(cache_.configForTaskId("task-1"), nullptr);
  EXPECT_EQ(store->Text("task-1"), "");
  EXPECT_EQ(store->SyncCount(), 3);
}

TEST_F(AssetraTaskConfigCacheTest, TaskIdsForResIdMatchIdAndVersionExactly) {
  cache_.setConfigForTaskId(Record("a", 1), "t2");
  cache_.setConfigForTaskId(Record("a", 1), "t1");
  cache_.setConfigForTaskId(Record("a", 2), "t3");
  cache_.setConfigForTaskId(Record("a", -1), "t4");
  cache_.setConfigForTaskId(Record("ab", 1), "t5");

  struct Case {
    const char* resId;
    int version;
    std::vector<std::string> taskIds;
  };
  const Case cases[] = {
      {"a", 1, {"t1", "t2"}},  // key order
      {"a", 2, {"t3"}},
      {"a", -1, {}},  // -1 never matches, even a record of version -1
      {"a", 3, {}},
      {"b", 1, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cache_.taskIdsForResId(c.resId, c.version), c.taskIds)
        << c.resId << " " << c.version;
  }
}

TEST_F(AssetraTaskConfigCacheTest, AllStoredConfigsReadsTheStoreNotTheMap) {
  cache_.setConfigForTaskId(Record("a", 1), "t1");
  cache_.setConfigForTaskId(Record("b", 2), "t2");
  root_.factory->Store("app1_common_online_s_task")->PutText("t3", "not json");

  // A cache of a later run starts with an empty map over the same store.
  AssetraTaskConfigCache later(appInfo_, root_.mediator);
  std::vector<std::string> found;
  for (const Config& config : later.allStoredConfigs()) {
    found.push_back(config->id + "_" + std::to_string(config->version));
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"a_1", "b_2"})) << "unreadable text is skipped";
  EXPECT_EQ(later.configForTaskId("t1"), nullptr) << "the map is not filled";
  EXPECT_TRUE(later.taskIdsForResId("a", 1).empty());
}

}  // namespace
