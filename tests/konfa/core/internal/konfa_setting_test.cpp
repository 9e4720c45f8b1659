/*
 * Checks that a settings object gives back the configuration it was built from, that its setters
 * replace single members, and that it can be read while another thread writes. Two of the cases
 * start from a sample configuration whose values differ, so a getter that reads the wrong member
 * shows up. Changes made through setters are checked on a snapshot, one copy of the whole
 * configuration. The last case runs a writer against four readers.
 */
#include "konfa/core/internal/konfa_setting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace konfa {
namespace {

KonfaConfig SampleConfig() {
  KonfaConfig config;
  config.app_key = "key";
  config.app_id = "app";
  config.system_id = 10013;
  config.target = 2;
  config.logic_environment = "test";
  config.platform = 13;
  config.language = "en";
  config.sdk_version = "1.0";
  config.user_id = "u1";
  config.lumid = "d1";
  config.app_version = "2.0";
  config.os_version = "12";
  config.bundle_id = "b";
  config.custom_properties = {{"a", "1"}};
  // The empty entry is needed by the fixed-key test: it asks for "" and expects false although the
  // list holds it.
  config.fixed_keys = {"pinned", ""};
  config.zel_biz_settings.scene_ids = {5};
  config.host_environment = KN_HOST_ENV_TEST;
  config.is_debug_package = true;
  config.storage_id_suffix = "s";
  return config;
}

TEST(KonfaSettingTest, GettersReturnTheConfigurationAndSettersReplaceOneMember) {
  KonfaSetting setting(SampleConfig());
  EXPECT_EQ(setting.GetAppKey(), "key");
  EXPECT_EQ(setting.GetAppId(), "app");
  EXPECT_EQ(setting.GetSystemId(), 10013);
  EXPECT_EQ(setting.GetTarget(), 2);
  EXPECT_EQ(setting.GetLogicEnvironment(), "test");
  EXPECT_EQ(setting.GetPlatform(), 13);
  EXPECT_EQ(setting.GetLanguage(), "en");
  EXPECT_EQ(setting.GetSdkVersion(), "1.0");
  EXPECT_EQ(setting.GetUserId(), "u1");
  EXPECT_EQ(setting.GetLumid(), "d1");
  EXPECT_EQ(setting.GetAppVersion(), "2.0");
  EXPECT_EQ(setting.GetOsVersion(), "12");
  EXPECT_EQ(setting.GetBundleId(), "b");
  EXPECT_EQ(setting.GetCustomProperties(), (std::map<std::string, std::string>{{"a", "1"}}));
  EXPECT_EQ(setting.GetZelBizSettings().scene_ids, std::vector<int64_t>{5});
  EXPECT_EQ(setting.GetHostEnvironment(), KN_HOST_ENV_TEST);
  EXPECT_TRUE(setting.GetIsDebugPackage());
  EXPECT_EQ(setting.GetStorageIdSuffix(), "s");

  setting.SetUserId("u2");
  setting.SetLumid("d2");
  setting.SetLogicEnvironment("online");
  setting.SetHostEnvironment(KN_HOST_ENV_PRE_RELEASE);
  setting.SetCustomProperties({{"b", "2"}});
  // The new value has no scene ids, so the sample's 5 must be gone afterwards: the setter replaces
  // the whole struct and merges nothing.
  KonfaZelBizSettings zel;
  zel.config_type = 3;
  setting.SetZelBizSettings(zel);
  setting.SetUpdateInterval(60);
  const KonfaConfig snapshot = setting.GetSnapshot();
  EXPECT_EQ(snapshot.user_id, "u2");
  EXPECT_EQ(snapshot.lumid, "d2");
  EXPECT_EQ(snapshot.logic_environment, "online");
  EXPECT_EQ(snapshot.host_environment, KN_HOST_ENV_PRE_RELEASE);
  EXPECT_EQ(snapshot.custom_properties, (std::map<std::string, std::string>{{"b", "2"}}));
  EXPECT_EQ(snapshot.zel_biz_settings.config_type, 3);
  EXPECT_TRUE(snapshot.zel_biz_settings.scene_ids.empty());
  EXPECT_EQ(snapshot.update_interval, 60);
  EXPECT_EQ(snapshot.app_key, "key");  // untouched members stay
}

TEST(KonfaSettingTest, FixedKeysNeverMatchTheEmptyKey) {
  KonfaSetting setting(SampleConfig());
  EXPECT_TRUE(setting.IsFixedKey("pinned"));
  EXPECT_FALSE(setting.IsFixedKey("other"));
  EXPECT_FALSE(setting.IsFixedKey(""));
}

TEST(KonfaSettingTest, DefaultExperimentSettingsHaveConfigTypeOneAndNothingElse) {
  const KonfaZelBizSettings zel = KonfaSetting(KonfaConfig()).GetZelBizSettings();
  EXPECT_EQ(zel.config_type, 1);
  EXPECT_TRUE(zel.scene_ids.empty());
  EXPECT_TRUE(zel.zel_sdk_version.empty());
  EXPECT_TRUE(zel.model_params.empty());
  EXPECT_TRUE(zel.extra_params.empty());
}

// Readers racing a writer see the old or the new user id whole.
TEST(KonfaSettingTest, ConcurrentReadersSeeWholeValues) {
  // At 200 characters the strings are too long for the in-object buffer of common std::string
  // implementations, so a write goes through heap memory and an unguarded read could mix both
  // letters or touch freed memory.
  const std::string user_a(200, 'a');
  const std::string user_b(200, 'b');
  KonfaConfig config;
  config.user_id = user_a;
  KonfaSetting setting(config);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      setting.SetUserId(i % 2 == 0 ? user_b : user_a);
    }
    // Set after the last write, this is what ends the readers' loops; without it the joins below
    // would never return.
    stop = true;
  });
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        const std::string user = setting.GetUserId();
        const std::string snapshot_user = setting.GetSnapshot().user_id;
        if (user != user_a && user != user_b) ++bad;
        if (snapshot_user != user_a && snapshot_user != user_b) ++bad;
      }
    });
  }
  // The threads use locals by reference, so they are joined before those go out of scope;
  // destroying a thread that is still joinable would also end the program.
  writer.join();
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace konfa
