#include "assetra/core/processor/assetra_processor_param.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "assetra/core/load_manager/assetra_load_mode.h"
#include "assetra/core/local/assetra_local_res_manager.h"
#include "assetra/core/model/assetra_config_item.h"
#include "tests/assetra/core/local/local_res_fixture.h"

namespace {

using assetra::testing::LocalResEnvironment;

TEST(AssetraProcessorParamTest, DownloadOrderIsMinusOneInPreloadWhateverTheRecordSays) {
  const struct {
    int32_t mode;
    int32_t recordOrder;
    int32_t expected;
  } cases[] = {
      {AssetraLoadMode::Preload, 7, -1}, {AssetraLoadMode::Preload, -1, -1},
      {AssetraLoadMode::Update, 7, 7},   {AssetraLoadMode::Lock, -3, -3},
      {AssetraLoadMode::Task, 0, 0},
  };
  for (const auto& c : cases) {
    AssetraProcessorParam param;
    param.loadMode = c.mode;
    param.configItem = std::make_shared<AssetraConfigItem>();
    param.configItem->downloadOrder = c.recordOrder;
    EXPECT_EQ(param.downloadOrder(), c.expected) << "mode " << c.mode << " order " << c.recordOrder;
  }
}

TEST(AssetraProcessorParamTest, DownloadFilePathPicksThePackageKind) {
  LocalResEnvironment env;
  auto param = std::make_shared<AssetraProcessorParam>();
  param->localResManager = std::make_shared<AssetraLocalResManager>(env.param(), env.appInfo());
  const std::string folder = env.appRoot() + "/r_3";
  const struct {
    const char* why;
    std::string compOrigFileDownUrl;
    int32_t isEncrypted;
    std::string expected;
  } cases[] = {
      {"a compressed original comes first", "https://cdn.test/r.orig", 1, folder + ".comp"},
      {"then an encrypted package", "", 1, folder + ".resc"},
      {"otherwise the download address's extension", "", 0, folder + ".zip"},
  };
  for (const auto& c : cases) {
    param->configItem = env.Record("r", 3, "zip");
    param->configItem->compOrigFileDownUrl = c.compOrigFileDownUrl;
    param->configItem->isEncrypted = c.isEncrypted;
    EXPECT_EQ(param->downloadFilePath(), c.expected) << c.why;
  }
}

}  // namespace
