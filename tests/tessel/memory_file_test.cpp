/*
 * Checks how tessel::MemoryFile sizes, maps, drops and reloads a file, comparing the mapping with
 * what is on disk. Logged errors pass through keepErrors into g_errors, which the fixture empties
 * before each test. The two failed-grow tests run a child program, so that the file size limit and
 * the small mount stay out of the test process.
 */
#include "tessel/memory_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessel/tessel_log.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using ka::testing::ReadFile;
using ka::testing::TempDir;
using ka::testing::WriteFile;

// Global because keepErrors is a free function with no context argument.
std::vector<std::string> g_errors;

void keepErrors(int level, const char*, int, const char*, const std::string& message) {
  if (level >= tessel::TesselLogLevelError) g_errors.push_back(message);
}

class MemoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no page case runs on another
    // page size.
    ASSERT_EQ(tessel::getPageSize(), 4096u) << "the page cases assume 4 KiB pages";
    g_errors.clear();
    tessel::setTesselLogHandler(keepErrors);
  }
  // Keeps later tests from adding to g_errors.
  void TearDown() override { tessel::setTesselLogHandler(nullptr); }
  TempDir dir_;
};

TEST_F(MemoryFileTest, NewFileIsOneZeroPage) {
  tessel::MemoryFile file(dir_.Join("new"), 0);
  ASSERT_TRUE(file.isFileValid());
  EXPECT_EQ(file.getFileSize(), 4096u);
  EXPECT_EQ(ReadFile(dir_.Join("new")), std::string(4096, '\0'));
}

TEST_F(MemoryFileTest, ReloadGrowsToWholePagesWithZeros) {
  WriteFile(dir_.Join("odd"), std::string(5000, 'a'));
  tessel::MemoryFile file(dir_.Join("odd"), 0);
  ASSERT_TRUE(file.isFileValid());
  EXPECT_EQ(file.getFileSize(), 8192u);
  // 5000 bytes round up to two pages, and the 3192 added bytes must be zero on disk too.
  EXPECT_EQ(ReadFile(dir_.Join("odd")), std::string(5000, 'a') + std::string(3192, '\0'));

  tessel::MemoryFile big(dir_.Join("capacity"), 10000);
  EXPECT_EQ(big.getFileSize(), 12288u);
}

TEST_F(MemoryFileTest, TruncateRoundsToPages) {
  tessel::MemoryFile file(dir_.Join("f"), 0);
  struct Case {
    size_t asked;
    size_t expected;
  };
  // The cases share one file, so each resizes what the last one left: 4097 grows it, 100 shrinks
  // it to one page. The final 8192 has to stay last, since the code below writes byte 8191.
  for (const Case& c : {Case{4096, 4096}, Case{4097, 8192}, Case{100, 4096}, Case{20000, 20480},
                        Case{8192, 8192}}) {
    SCOPED_TRACE(c.asked);
    ASSERT_TRUE(file.truncate(c.asked));
    EXPECT_EQ(file.getFileSize(), c.expected);
    size_t disk = 0;
    ASSERT_TRUE(file.getActualFileSize(&disk));
    EXPECT_EQ(disk, c.expected);
    ASSERT_TRUE(file.isFileValid());
  }
  file.getMemory()[8191] = 'z';
  ASSERT_TRUE(file.truncate(16384));
  EXPECT_EQ(file.getMemory()[8191], 'z');
  // The two pages gained by the grow from 8192 to 16384 must read as zeros.
  EXPECT_EQ(ReadFile(dir_.Join("f")).substr(8192), std::string(8192, '\0'));
}

TEST_F(MemoryFileTest, ClearedFileIsInvalidUntilReloaded) {
  tessel::MemoryFile file(dir_.Join("f"), 0);
  file.getMemory()[0] = 'q';
  EXPECT_TRUE(file.msync(tessel::MSYNC_SYNC));
  file.clearMemoryCache();
  // Without a mapping the calls below must report failure; reloadFromFile then maps the file again
  // with its contents kept.
  EXPECT_FALSE(file.isFileValid());
  EXPECT_FALSE(file.msync(tessel::MSYNC_ASYNC));
  EXPECT_FALSE(file.truncate(8192));
  size_t disk = 0;
  EXPECT_FALSE(file.getActualFileSize(&disk));
  file.reloadFromFile(0);
  ASSERT_TRUE(file.isFileValid());
  EXPECT_EQ(file.getMemory()[0], 'q');
}

TEST_F(MemoryFileTest, UnopenableFileStaysInvalid) {
  tessel::MemoryFile file(dir_.Join("missing/dir/f"), 0);
  EXPECT_FALSE(file.isFileValid());
  EXPECT_FALSE(file.msync(tessel::MSYNC_SYNC));
  // Fatal, because the next line indexes the first message.
  ASSERT_FALSE(g_errors.empty());
  EXPECT_NE(g_errors[0].find("fail to open:["), std::string::npos);
}

TEST_F(MemoryFileTest, MkPath) {
  // Doubled and trailing slashes are accepted.
  EXPECT_TRUE(tessel::mkPath(dir_.Join("a/b//c/")));
  EXPECT_TRUE(tessel::isFileExist(dir_.Join("a/b/c")));
  EXPECT_TRUE(tessel::mkPath(dir_.Join("a/b/c")));  // already there
  WriteFile(dir_.Join("plain"), "x");
  // Drops earlier messages so that the count of one below belongs to the failing call.
  g_errors.clear();
  // A regular file stands where a directory is needed.
  EXPECT_FALSE(tessel::mkPath(dir_.Join("plain/sub")));
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_NE(g_errors[0].find("not a directry"), std::string::npos);
  EXPECT_FALSE(tessel::isFileExist(""));
}

// The grow is refused by a file size limit at the resize step.
TEST_F(MemoryFileTest, FailedGrowKeepsOldSizeUnderFileSizeLimit) {
  const auto result = ka::testing::RunProgram(
      {ka::testing::HelperPath("memory_file_grow_helper"), dir_.Join("f"), "limit"});
  ASSERT_EQ(result.exit_code, 0);
  // marker=1 because the child overwrites all of its 8192 bytes but the last, which still holds
  // the 'm' it set before the grow.
  EXPECT_EQ(result.output, "grow=0 size=8192 disk=8192 valid=1 marker=1\n");
}

// The resize succeeds but the zero fill runs out of space: the file must
// be cut back, leaving no unallocated tail behind the mapping.
TEST_F(MemoryFileTest, FailedZeroFillCutsTheFileBack) {
  // Having the program is not enough, as the system may forbid user namespaces; a trial run of
  // "true" finds out.
  if (!ka::testing::HaveProgram("unshare") ||
      ka::testing::RunProgram({"unshare", "-rm", "true"}).exit_code != 0) {
    GTEST_SKIP() << "user and mount namespaces are not allowed here";
  }
  const std::string mount = dir_.Join("small");
  ASSERT_TRUE(tessel::mkPath(mount));
  // The words after the script become $0, $1 and $2: "sh", the mount point and the helper. 64 KiB
  // holds the two starting pages but not 1 MiB. exec hands the helper's exit code back, and the
  // mount goes away with its namespace.
  const auto result = ka::testing::RunProgram(
      {"unshare", "-rm", "sh", "-c",
       "mount -t tmpfs -o size=64k tmpfs \"$1\" && exec \"$2\" \"$1/f\"", "sh", mount,
       ka::testing::HelperPath("memory_file_grow_helper")});
  ASSERT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "grow=0 size=8192 disk=8192 valid=1 marker=1\n");
}

}  // namespace
