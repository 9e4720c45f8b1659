/*
 * Exercises a file wrapper, the path helpers beside it and a shared memory mapping against real
 * files. Each test builds its own TempDir, so nothing carries over from one test to the next.
 * Where possible a result is checked by a second route: stat and fcntl for modes and flags,
 * ReadFile for content, a second mapping for shared memory. The mapping test sizes its file with
 * Truncate before Map, since touching a page past the end of a file raises SIGBUS.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/mapping.h"
#include "tests/support/temp_dir.h"

namespace {

using ka::testing::TempDir;

TEST(PlatformFileTest, OpenCreatesPrivateFileNotInherited) {
  TempDir dir;
  platform::File file;
  ASSERT_TRUE(file.Open(dir.Join("f")));
  EXPECT_TRUE(file.Open(dir.Join("other")));  // already open: no-op
  struct stat st;
  ASSERT_EQ(stat(dir.Join("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The second Open returned true yet made nothing, so true means "this object is open", not "this
  // path is open".
  EXPECT_FALSE(platform::FileExists(dir.Join("other")));
  EXPECT_NE(fcntl(file.Descriptor(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  // Open creates the file itself but not a missing parent directory.
  EXPECT_FALSE(file.Open(dir.Join("missing/f")));
}

TEST(PlatformFileTest, TruncateZeroFillAndReadBack) {
  TempDir dir;
  platform::File file;
  ASSERT_TRUE(file.Open(dir.Join("f")));
  ASSERT_TRUE(file.WriteAt(0, "abc", 3));
  ASSERT_TRUE(file.Truncate(10000));
  ASSERT_TRUE(file.ZeroFill(3, 10000 - 3));
  uint64_t size = 0;
  ASSERT_TRUE(file.Size(&size));
  EXPECT_EQ(size, 10000u);
  struct stat st;
  ASSERT_EQ(fstat(file.Descriptor(), &st), 0);
  // st_blocks counts 512-byte units. On 4096-byte blocks "abc" alone takes 8 units, 4096 bytes, so
  // 8192 is reached only if ZeroFill really allocated space beyond the first block.
  EXPECT_GE(static_cast<uint64_t>(st.st_blocks) * 512, 8192u) << "zero fill left a hole";
  const std::string bytes = ka::testing::ReadFile(dir.Join("f"));
  EXPECT_EQ(bytes.substr(0, 3), "abc");
  EXPECT_EQ(bytes.find_first_not_of('\0', 3), std::string::npos);
  EXPECT_TRUE(file.ZeroFill(0, 0));
  EXPECT_TRUE(file.SyncData());
  char first = 0;
  EXPECT_EQ(file.ProbeFirstByte(&first), platform::ProbeResult::kReadable);
  EXPECT_EQ(first, 'a');
}

TEST(PlatformFileTest, IsSameFileNoticesReplacement) {
  TempDir dir;
  platform::File file;
  ASSERT_TRUE(file.Open(dir.Join("f")));
  EXPECT_TRUE(file.IsSameFile(dir.Join("f")));
  ASSERT_TRUE(platform::RemoveFile(dir.Join("f")));
  EXPECT_FALSE(file.IsSameFile(dir.Join("f")));
  platform::File replacement;
  ASSERT_TRUE(replacement.Open(dir.Join("f")));
  // `file` still holds the removed file open, so its inode cannot be reused and the replacement is
  // sure to have another identity.
  EXPECT_FALSE(file.IsSameFile(dir.Join("f")));
  // Removing a path that does not exist counts as success.
  EXPECT_TRUE(platform::RemoveFile(dir.Join("never-there")));
}

TEST(PlatformFileTest, MakeDirectoryResults) {
  TempDir dir;
  ka::testing::WriteFile(dir.Join("plain"), "x");
  EXPECT_EQ(platform::MakeDirectory(dir.Join("d")), platform::MakeDirectoryResult::kCreated);
  EXPECT_EQ(platform::MakeDirectory(dir.Join("d")), platform::MakeDirectoryResult::kExists);
  EXPECT_EQ(platform::MakeDirectory(dir.Join("plain")),
            platform::MakeDirectoryResult::kNotDirectory);
  EXPECT_EQ(platform::MakeDirectory(dir.Join("no/such")), platform::MakeDirectoryResult::kFailed);
  struct stat st;
  ASSERT_EQ(stat(dir.Join("d").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(platform::GetPathKind(dir.Join("d")), platform::PathKind::kDirectory);
  EXPECT_EQ(platform::GetPathKind(dir.Join("plain")), platform::PathKind::kOther);
  EXPECT_FALSE(platform::FileExists(""));
  EXPECT_EQ(platform::PageSize() % 4096, 0u);
}

TEST(PlatformMappingTest, WritesReachTheFileAndOtherMappings) {
  TempDir dir;
  platform::File file;
  ASSERT_TRUE(file.Open(dir.Join("f")));
  ASSERT_TRUE(file.Truncate(4096));
  platform::Mapping a;
  platform::Mapping b;
  ASSERT_TRUE(a.Map(file, 4096));
  // Unlike a second File::Open, a second Map fails; the first mapping stays usable, as the memcpy
  // below shows.
  EXPECT_FALSE(a.Map(file, 4096));  // already mapped
  ASSERT_TRUE(b.Map(file, 4096));
  std::memcpy(a.data() + 100, "hello", 5);
  EXPECT_EQ(std::memcmp(b.data() + 100, "hello", 5), 0);
  EXPECT_TRUE(a.Flush(true));
  EXPECT_TRUE(a.Flush(false));
  char read[5];
  ASSERT_TRUE(file.ReadAt(100, read, 5));
  EXPECT_EQ(std::memcmp(read, "hello", 5), 0);
  EXPECT_TRUE(a.Unmap());
  EXPECT_FALSE(a.IsMapped());
  EXPECT_FALSE(a.Flush(false));
}

}  // namespace
