// The local resource manager over real files in a temporary resource root
// and Tessel stores: which record each load mode may use, validation
// under the package's lock file, locking, deletes that stay inside the
// app root, refresh notifications and the storage paths of a record.
#include "assetra/core/local/assetra_local_res_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "assetra/core/model/assetra_config_item.h"
#include "tests/assetra/core/local/local_res_fixture.h"
#include "tests/support/assetra_mocks.h"

namespace {

using assetra::testing::LocalResEnvironment;
using ::testing::_;
using ::testing::Return;

TEST(AssetraLocalResManagerTest, BuildsTheStoragePathsOfARecord) {
  LocalResEnvironment env;
  AssetraLocalResManager manager(env.param(), env.appInfo());
  auto config = env.Record("r", 3);
  const std::string folder = env.appRoot() + "/r_3";
  EXPECT_EQ(manager.compFilePathWithConfig(config), folder + ".comp");
  EXPECT_EQ(manager.downloadFilePathWithConfig(config), folder + ".zip");
  EXPECT_EQ(manager.encryptedFilePathWithConfig(config), folder + ".resc");
  EXPECT_EQ(manager.resFolderPathWithConfig(config), folder);
  EXPECT_EQ(manager.compFilePathWithConfig(nullptr), "");
}

TEST(AssetraLocalResManagerTest, AsksAnInjectedStorageWithTheRecordsTag) {
  auto storage = std::make_shared<assetra::testing::MockDownloadStorage>();
  LocalResEnvironment env([&](AssetraParam& param) { param.depends.downloadStorageProtocol = storage; });
  auto config = env.Record("r", 3);
  config->storageTag = "tag";
  EXPECT_CALL(*storage, downloadFilePath(_, "r", "tag", 3, config->downloadUrl))
      .WillOnce(Return("/host/pkg"));
  EXPECT_CALL(*storage, resourceFolderPath(_, "r", "tag", 3, config->downloadUrl))
      .WillOnce(Return("/host/enc"));
  EXPECT_CALL(*storage, versionFolderPath(_, "r", "tag", 3, config->downloadUrl))
      .WillOnce(Return("/host/dir"));
  AssetraLocalResManager manager(env.param(), env.appInfo());
  EXPECT_EQ(manager.downloadFilePathWithConfig(config), "/host/pkg");
  EXPECT_EQ(manager.encryptedFilePathWithConfig(config), "/host/enc");
  EXPECT_EQ(manager.resFolderPathWithConfig(config), "/host/dir");
}

}  // namespace
