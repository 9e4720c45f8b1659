/*
 * Checks path renames and the result code for each outcome. The steps build on each other, as each
 * rename leaves the tree that the next one starts from, so their order matters.
 */
#include "platform/path_rename.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ka::testing::ReadFile;
using ka::testing::TempDir;
using ka::testing::WriteFile;

TEST(PlatformPathRenameTest, FilesReplaceFilesAndFoldersTakeOnlyEmptyPlaces) {
  TempDir dir;
  WriteFile(dir.Join("new"), "new bytes");
  WriteFile(dir.Join("target"), "old bytes");
  EXPECT_EQ(platform::RenamePath(dir.Join("new"), dir.Join("target")),
            platform::RenameResult::kRenamed);
  EXPECT_EQ(ReadFile(dir.Join("target")), "new bytes");
  EXPECT_FALSE(fs::exists(dir.Join("new")));

  fs::create_directories(dir.Join("built/inner"));
  fs::create_directories(dir.Join("empty"));
  // An existing directory is an acceptable target as long as it is empty; "inner" then turns up
  // below it.
  EXPECT_EQ(platform::RenamePath(dir.Join("built"), dir.Join("empty")),
            platform::RenameResult::kRenamed);
  EXPECT_TRUE(fs::is_directory(dir.Join("empty/inner")));
  EXPECT_EQ(platform::RenamePath(dir.Join("empty"), dir.Join("missing")),
            platform::RenameResult::kRenamed);

  fs::create_directories(dir.Join("second/x"));
  // Despite its name, "missing" exists by now and contains "inner", which is why it is refused and
  // the source stays put.
  EXPECT_EQ(platform::RenamePath(dir.Join("second"), dir.Join("missing")),
            platform::RenameResult::kTargetNotEmpty);
  EXPECT_TRUE(fs::is_directory(dir.Join("second/x")));
  EXPECT_EQ(platform::RenamePath(dir.Join("gone"), dir.Join("elsewhere")),
            platform::RenameResult::kFailed);
}

}  // namespace
