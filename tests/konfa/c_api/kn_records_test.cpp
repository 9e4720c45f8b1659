#include "konfa/c_api/kn_records.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace konfa {
namespace {

TEST(KNRecordsTest, ConfigFieldsReachTheirMembers) {
  KNConfig config;
  KNConfig_Init(&config);
  config.app_key = "key";
  config.system_id = 10001;
  config.target = 1;
  config.start_flags = 11;
  config.update_interval = 60;
  config.app_id = "app";
  config.logic_environment = "test";
  config.platform = 7;
  config.language = "en";
  config.sdk_version = "9.9";
  config.user_id = "user";
  config.lumid = "device";
  config.app_version = "1.2";
  config.os_version = "os";
  config.bundle_id = "bundle";
  config.zel_biz_settings.scene_ids = "[5, 6]";
  config.zel_biz_settings.config_type = 3;
  config.zel_biz_settings.zel_sdk_version = "z1";
  config.zel_biz_settings.model_params = R"({"m":"1"})";
  config.zel_biz_settings.extra_params = R"({"e":2})";
  config.host_environment = 2;

  const KonfaConfig out = ToKonfaConfig(config);
  EXPECT_EQ(out.app_key, "key");
  EXPECT_EQ(out.system_id, 10001);
  EXPECT_EQ(out.target, 1);
  EXPECT_EQ(out.start_flags, 11);
  EXPECT_EQ(out.update_interval, 60);
  EXPECT_EQ(out.app_id, "app");
  EXPECT_EQ(out.logic_environment, "test");
  EXPECT_EQ(out.platform, 7);
  EXPECT_EQ(out.language, "en");
  EXPECT_EQ(out.sdk_version, "9.9");
  EXPECT_EQ(out.user_id, "user");
  EXPECT_EQ(out.lumid, "device");
  EXPECT_EQ(out.app_version, "1.2");
  EXPECT_EQ(out.os_version, "os");
  EXPECT_EQ(out.bundle_id, "bundle");
  EXPECT_EQ(out.zel_biz_settings.scene_ids, (std::vector<int64_t>{5, 6}));
  EXPECT_EQ(out.zel_biz_settings.config_type, 3);
  EXPECT_EQ(out.zel_biz_settings.zel_sdk_version, "z1");
  EXPECT_EQ(out.zel_biz_settings.model_params, (std::map<std::string, std::string>{{"m", "1"}}));
  EXPECT_EQ(out.zel_biz_settings.extra_params, (std::map<std::string, std::string>{{"e", "2"}}));
  EXPECT_EQ(out.host_environment, KN_HOST_ENV_PRE_RELEASE);
  // Members the record does not carry keep their defaults.
  const KonfaConfig defaults;
  EXPECT_EQ(out.custom_properties, defaults.custom_properties);
  EXPECT_EQ(out.fixed_keys, defaults.fixed_keys);
  EXPECT_EQ(out.is_debug_package, defaults.is_debug_package);
  EXPECT_EQ(out.storage_id_suffix, defaults.storage_id_suffix);
}

TEST(KNRecordsTest, InitialisedConfigGivesEmptyStringsAndZeroedSettings) {
  KNConfig config;
  KNConfig_Init(&config);
  const KonfaConfig out = ToKonfaConfig(config);
  EXPECT_EQ(out.system_id, 10013);
  EXPECT_EQ(out.start_flags, 0);
  EXPECT_EQ(out.update_interval, 14400);
  EXPECT_EQ(out.platform, 13);
  EXPECT_EQ(out.host_environment, KN_HOST_ENV_PRODUCTION);
  for (const std::string* text : {&out.app_key, &out.app_id, &out.logic_environment,
                                  &out.language, &out.sdk_version, &out.user_id, &out.lumid,
                                  &out.app_version, &out.os_version, &out.bundle_id}) {
    EXPECT_TRUE(text->empty());
  }
  EXPECT_TRUE(out.zel_biz_settings.scene_ids.empty());
  EXPECT_EQ(out.zel_biz_settings.config_type, 0);
  EXPECT_TRUE(out.zel_biz_settings.model_params.empty());
  EXPECT_TRUE(out.zel_biz_settings.extra_params.empty());
}

TEST(KNRecordsTest, ItemRecordCopiesEveryFieldAndNeverHoldsANullString) {
  KonfaData item("k");
  item.config_value_type = 4;
  item.config_value = "v";
  item.switch_state = 1;
  item.zel_data.expData = "exp";
  item.zel_data.conditionID = "cond";
  item.debug_info = "dbg";
  KNData* record = NewKNData(item);
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->key, "k");
  EXPECT_EQ(record->value_type, 4);
  EXPECT_STREQ(record->value, "v");
  EXPECT_EQ(record->switch_state, 1);
  EXPECT_STREQ(record->exp_data, "exp");
  EXPECT_STREQ(record->condition_id, "cond");
  EXPECT_STREQ(record->debug_info, "dbg");
  FreeKNData(record);

  KNData* empty = NewKNData(KonfaData());
  ASSERT_NE(empty, nullptr);
  for (const char* text :
       {empty->key, empty->value, empty->exp_data, empty->condition_id, empty->debug_info}) {
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
  }
  // What a host does: free each part.
  std::free(empty->key);
  std::free(empty->value);
  std::free(empty->exp_data);
  std::free(empty->condition_id);
  std::free(empty->debug_info);
  std::free(empty);
}

TEST(KNRecordsTest, MapHoldsItemsInKeyOrderAndLeavesOutEmptyEntries) {
  KonfaDataMap items;
  items["b"] = std::make_shared<KonfaData>("b");
  items["b"]->config_value = "2";
  items["a"] = std::make_shared<KonfaData>("a");
  items["a"]->config_value = "1";
  items["c"] = nullptr;
  KNDataMap* map = NewKNDataMap(items);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->count, 2);
  EXPECT_STREQ(map->pairs[0].key, "a");
  EXPECT_STREQ(map->pairs[0].data.value, "1");
  EXPECT_STREQ(map->pairs[1].key, "b");
  EXPECT_STREQ(map->pairs[1].data.key, "b");
  FreeKNDataMap(map);

  KNDataMap* empty = NewKNDataMap(KonfaDataMap());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->count, 0);
  EXPECT_EQ(empty->pairs, nullptr);
  std::free(empty);
}

}  // namespace
}  // namespace konfa
