#include "assetra/core/util/assetra_file_helper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "tests/support/assetra_capture_log.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ka::testing::HelperPath;
using ka::testing::RunProgram;
using ka::testing::TempDir;
using ka::testing::WriteFile;

TEST(AssetraFileHelperTest, ListsEntryNames) {
  TempDir dir;
  WriteFile(dir.Join("a.txt"), "a");
  fs::create_directory(dir.Join("sub"));
  WriteFile(dir.Join("sub/inner"), "i");
  std::vector<std::string> names = AssetraFileHelper::contentsOfDirectory(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub"}));
  EXPECT_TRUE(AssetraFileHelper::contentsOfDirectory(dir.Join("sub")).size() == 1);
  EXPECT_THROW(AssetraFileHelper::contentsOfDirectory(dir.Join("missing")), fs::filesystem_error);
  EXPECT_THROW(AssetraFileHelper::contentsOfDirectory(dir.Join("a.txt")), fs::filesystem_error);
}

TEST(AssetraFileHelperTest, MakesPrivateDirectoriesWithTheirParents) {
  TempDir dir;
  EXPECT_TRUE(AssetraFileHelper::createDirectory(dir.path())) << "an existing directory";
  EXPECT_TRUE(AssetraFileHelper::createDirectory(dir.Join("x/y/z")));
  EXPECT_TRUE(fs::is_directory(dir.Join("x/y/z")));
  struct stat st {};
  ASSERT_EQ(stat(dir.Join("x/y").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_TRUE(AssetraFileHelper::ensureDirectoryExist(dir.Join("p/q/file.bin"), false));
  EXPECT_TRUE(fs::is_directory(dir.Join("p/q")));
  EXPECT_FALSE(fs::exists(dir.Join("p/q/file.bin")));
  EXPECT_TRUE(AssetraFileHelper::createDirectory(dir.Join("trailing/")));

  WriteFile(dir.Join("plain"), "x");
  EXPECT_FALSE(AssetraFileHelper::createDirectory(dir.Join("plain"))) << "a file is in the way";
  EXPECT_FALSE(AssetraFileHelper::createDirectory(dir.Join("plain/below")));
  EXPECT_FALSE(AssetraFileHelper::ensureDirectoryExist("file.bin", false)) << "no parent element";
  EXPECT_FALSE(AssetraFileHelper::createDirectory(""));
}

TEST(AssetraFileHelperTest, RemovesFilesAndWholeTrees) {
  TempDir dir;
  fs::create_directories(dir.Join("tree/a/b"));
  WriteFile(dir.Join("tree/a/b/f"), "f");
  WriteFile(dir.Join("tree/top"), "t");
  WriteFile(dir.Join("single"), "s");
  // A link inside a removed tree goes, the directory it points to stays.
  fs::create_directory(dir.Join("outside"));
  WriteFile(dir.Join("outside/keep"), "k");
  fs::create_directory_symlink(dir.Join("outside"), dir.Join("tree/link"));

  EXPECT_FALSE(AssetraFileHelper::removeFileAtPath(""));
  EXPECT_FALSE(AssetraFileHelper::removeFileAtPath(dir.Join("missing")));
  EXPECT_TRUE(AssetraFileHelper::removeFileAtPath(dir.Join("single")));
  EXPECT_FALSE(fs::exists(dir.Join("single")));
  EXPECT_TRUE(AssetraFileHelper::removeFileAtPath(dir.Join("tree")));
  EXPECT_FALSE(fs::exists(dir.Join("tree")));
  EXPECT_TRUE(fs::exists(dir.Join("outside/keep")));

  EXPECT_FALSE(AssetraFileHelper::removeFolder(""));
  EXPECT_FALSE(AssetraFileHelper::removeFolder(dir.Join("missing")));
  WriteFile(dir.Join("plain"), "p");
  EXPECT_TRUE(AssetraFileHelper::removeFolder(dir.Join("plain"))) << "a plain file goes too";
  EXPECT_FALSE(fs::exists(dir.Join("plain")));
}

TEST(AssetraFileHelperTest, LogsRemovalsAndFailures) {
  auto log = assetra::testing::InstallCaptureLog();
  TempDir dir;
  WriteFile(dir.Join("f"), "x");
  WriteFile(dir.Join("plain"), "p");
  const struct {
    std::function<bool()> call;
    bool result;
    std::string message;
    int level;
  } cases[] = {
      {[&] { return AssetraFileHelper::removeFileAtPath(dir.Join("f")); }, true,
       "delete file:" + dir.Join("f"), 2},
      {[&] { return AssetraFileHelper::removeFileAtPath(dir.Join("gone")); }, false,
       "File or directory does not exist: " + dir.Join("gone"), 4},
      {[&] { return AssetraFileHelper::removeFolder(dir.Join("gone")); }, false,
       "Error: Folder does not exist: " + dir.Join("gone"), 4},
      {[&] { return AssetraFileHelper::createDirectory(dir.Join("plain")); }, false,
       "Error : 无法创建目录 " + dir.Join("plain") + " - Not a directory", 4},
  };
  for (const auto& c : cases) {
    log->Clear();
    EXPECT_EQ(c.call(), c.result) << c.message;
    ASSERT_EQ(log->Lines().size(), 1u) << log->Text();
    EXPECT_EQ(log->Lines()[0].message, c.message);
    EXPECT_EQ(log->Lines()[0].level, c.level);
  }
  log->Clear();
  EXPECT_FALSE(AssetraFileHelper::removeFileAtPath(""));
  EXPECT_EQ(log->Text(), "") << "an empty path is refused quietly";
}

TEST(AssetraFileHelperTest, TellsModificationTimes) {
  TempDir dir;
  WriteFile(dir.Join("f"), "x");
  ASSERT_EQ(RunProgram({"touch", "-d", "@1500000000", dir.Join("f")}).exit_code, 0);
  EXPECT_EQ(AssetraFileHelper::fileModifyTimeAtPath(dir.Join("f")), 1500000000);
  EXPECT_EQ(AssetraFileHelper::fileModifyTimeAtPath(dir.Join("missing")), 0);
}

TEST(AssetraFileHelperTest, ReadsHomeOncePerProcess) {
  const std::string helper = HelperPath("home_directory_helper");
  const auto unset = RunProgram({"env", "-u", "HOME", helper});
  EXPECT_EQ(unset.exit_code, 0);
  EXPECT_EQ(unset.output, "[]\n[]\n");
  const auto set = RunProgram({"env", "HOME=/home/someone", helper});
  EXPECT_EQ(set.output, "[/home/someone]\n[/home/someone]\n");
}

}  // namespace
