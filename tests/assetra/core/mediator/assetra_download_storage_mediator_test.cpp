#include "assetra/core/mediator/assetra_download_storage_mediator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "assetra/core/model/assetra_app_info.h"
#include "tests/support/assetra_mocks.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using assetra::testing::MockDownloadStorage;
using ka::testing::HelperPath;
using ka::testing::RunProgram;
using ka::testing::RunPython;
using ka::testing::TempDir;
using ::testing::Return;
using ::testing::StrictMock;

std::shared_ptr<AssetraAppInfo> appInfo(AssetraTarget target, const std::string& suffix) {
  return std::make_shared<AssetraAppInfo>("A", "key", target, "test", suffix, nullptr);
}

TEST(AssetraDownloadStorageMediatorTest, LaysOutEachResourceVersion) {
  TempDir root;
  AssetraDownloadStorageMediator mediator(nullptr, root.path());
  const std::string& R = root.path();
  const struct {
    AssetraTarget target;
    const char* suffix;
    const char* resId;
    int version;
    const char* url;
    std::string versionFolder;
    std::string package;
  } cases[] = {
      {AssetraTargetApp, "", "a", 3, "https://h/x/a.zip?sig=1", R + "/assetra/A/app/test/a_3",
       R + "/assetra/A/app/test/a_3.zip"},
      {AssetraTargetCommon, "S", "res.b", 0, "https://h/b.7z",
       R + "/assetra/A/common/test/S/res.b_0", R + "/assetra/A/common/test/S/res.b_0.7z"},
      {AssetraTargetApp, "", "c", -1, "https://h/c.tar.gz", R + "/assetra/A/app/test/c_-1",
       R + "/assetra/A/app/test/c_-1.gz"},
      // No usable extension: the package is the version folder and a dot.
      {AssetraTargetApp, "", "d", 2, "cdn.example.com/pkg", R + "/assetra/A/app/test/d_2",
       R + "/assetra/A/app/test/d_2."},
      {AssetraTargetApp, "", "e", 2, "https://h/e.resc", R + "/assetra/A/app/test/e_2",
       R + "/assetra/A/app/test/e_2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.package);
    auto info = appInfo(c.target, c.suffix);
    EXPECT_EQ(mediator.versionFolderPath(info, c.resId, "tag", c.version, c.url), c.versionFolder);
    EXPECT_FALSE(fs::exists(c.versionFolder)) << "asking for the folder does not make it";
    EXPECT_TRUE(fs::is_directory(fs::path(c.versionFolder).parent_path())) << "the app root is made";
    EXPECT_EQ(mediator.downloadFilePath(info, c.resId, "tag", c.version, c.url), c.package);
    EXPECT_TRUE(fs::is_directory(c.versionFolder)) << "the suffixed paths make the folder";
    EXPECT_TRUE(fs::is_empty(c.versionFolder));
    EXPECT_EQ(mediator.resourceFolderPath(info, c.resId, "tag", c.version, c.url),
              c.versionFolder + ".resc");
    EXPECT_EQ(mediator.diffFilePath(info, c.resId, "tag", c.version, c.url),
              c.versionFolder + ".diff");
    EXPECT_EQ(mediator.compFilePath(info, c.resId, c.version), c.versionFolder + ".comp");
  }
  EXPECT_EQ(mediator.appRootPath(appInfo(AssetraTargetApp, "")), R + "/assetra/A/app/test");
  EXPECT_FALSE(mediator.isInjected());
}

TEST(AssetraDownloadStorageMediatorTest, RefusesIdsThatAreNotOnePathComponent) {
  TempDir root;
  AssetraDownloadStorageMediator mediator(nullptr, root.path());
  auto info = appInfo(AssetraTargetApp, "");
  for (const char* id : {"", ".", "..", "../x", "a/b", "a\\b", "/abs", "a\nb"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(mediator.downloadFilePath(info, id, "", 1, "https://h/a.zip"), "");
    EXPECT_EQ(mediator.resourceFolderPath(info, id, "", 1, "https://h/a.zip"), "");
    EXPECT_EQ(mediator.versionFolderPath(info, id, "", 1, "https://h/a.zip"), "");
    EXPECT_EQ(mediator.diffFilePath(info, id, "", 1, "https://h/a.zip"), "");
    EXPECT_EQ(mediator.compFilePath(info, id, 1), "");
  }
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(root.path()), {}), 0)
      << "nothing was made";
  EXPECT_EQ(mediator.compFilePath(nullptr, "a", 1), "") << "no identity, no path";
}

TEST(AssetraDownloadStorageMediatorTest, AsksAnInjectedLayoutForTheFourPaths) {
  auto host = std::make_shared<StrictMock<MockDownloadStorage>>();
  auto info = appInfo(AssetraTargetApp, "");
  EXPECT_CALL(*host, downloadFilePath(info, "r", "tag", 5, "u")).WillOnce(Return("/d"));
  EXPECT_CALL(*host, resourceFolderPath(info, "r", "tag", 5, "u")).WillOnce(Return("/r"));
  EXPECT_CALL(*host, versionFolderPath(info, "r", "tag", 5, "u")).WillOnce(Return("/v"));
  EXPECT_CALL(*host, diffFilePath(info, "r", "tag", 5, "u")).WillOnce(Return("/f"));
  TempDir root;
  AssetraDownloadStorageMediator mediator(host, root.path());
  EXPECT_TRUE(mediator.isInjected());
  EXPECT_EQ(mediator.downloadFilePath(info, "r", "tag", 5, "u"), "/d");
  EXPECT_EQ(mediator.resourceFolderPath(info, "r", "tag", 5, "u"), "/r");
  EXPECT_EQ(mediator.versionFolderPath(info, "r", "tag", 5, "u"), "/v");
  EXPECT_EQ(mediator.diffFilePath(info, "r", "tag", 5, "u"), "/f");
  EXPECT_EQ(mediator.compFilePath(info, "r", 5), root.path() + "/assetra/A/app/test/r_5.comp")
      << "the compressed file always follows the built-in layout";
}

TEST(AssetraDownloadStorageMediatorTest, FallsBackToHomeThenThePasswordDatabase) {
  const std::string helper = HelperPath("download_storage_root_helper");
  EXPECT_EQ(RunProgram({"env", "HOME=/home/elsewhere", helper}).output, "/home/elsewhere\n");
  const auto database =
      RunPython("import os, pwd\nprint(pwd.getpwuid(os.geteuid()).pw_dir)\n");
  ASSERT_EQ(database.exit_code, 0);
  EXPECT_EQ(RunProgram({"env", "-u", "HOME", helper}).output, database.output);
}

}  // namespace
