/*
 * Checks how an output file is created, truncated and written, and how directory entries are
 * classified, using real files and symbolic links. One OutputFile passes through several refused
 * opens before one succeeds, so a failed Open must leave it closed and reusable. The entry tests
 * look at the link itself, not at what it points to.
 */
#include "platform/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using ka::testing::ReadFile;
using ka::testing::WriteFile;

TEST(OutputFileTest, CreatesPrivateFilesAndNeverFollowsALinkWhenNew) {
  ka::testing::TempDir dir;
  const std::string target = dir.Join("target.txt");
  WriteFile(target, "keep me");
  fs::create_symlink(target, dir.Join("link"));
  fs::create_symlink(dir.Join("nowhere"), dir.Join("dangling"));

  OutputFile file;
  EXPECT_EQ(file.Open(dir.Join("link"), OutputFile::Mode::kCreateNew), OutputFile::OpenResult::kExists);
  EXPECT_EQ(file.Open(dir.Join("dangling"), OutputFile::Mode::kCreateNew),
            OutputFile::OpenResult::kExists);
  // Following the dangling link would have created its target, so its absence shows that the link
  // was refused and not written through.
  EXPECT_FALSE(fs::exists(dir.Join("nowhere")));
  EXPECT_EQ(file.Open(target, OutputFile::Mode::kCreateNew), OutputFile::OpenResult::kExists);
  EXPECT_EQ(ReadFile(target), "keep me");
  EXPECT_EQ(file.Open(dir.Join("missing/x"), OutputFile::Mode::kCreateNew),
            OutputFile::OpenResult::kFailed);

  ASSERT_EQ(file.Open(dir.Join("new.bin"), OutputFile::Mode::kCreateNew),
            OutputFile::OpenResult::kOpened);
  EXPECT_TRUE(file.Write("abc", 3));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadFile(dir.Join("new.bin")), "abc");
  EXPECT_EQ(fs::status(dir.Join("new.bin")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Truncating starts the file over.
  ASSERT_EQ(file.Open(target, OutputFile::Mode::kCreateOrTruncate), OutputFile::OpenResult::kOpened);
  // Three bytes replace seven: without truncation "keep me" would read back as "newp me".
  EXPECT_TRUE(file.Write("new", 3));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_FALSE(file.Write("x", 1));  // closed
}

TEST(OutputFileTest, EntryKindDoesNotFollowLinks) {
  ka::testing::TempDir dir;
  WriteFile(dir.Join("file"), "");
  fs::create_directory(dir.Join("folder"));
  fs::create_symlink(dir.Join("folder"), dir.Join("link"));
  EXPECT_EQ(GetEntryKind(dir.Join("file")), EntryKind::kOther);
  EXPECT_EQ(GetEntryKind(dir.Join("folder")), EntryKind::kDirectory);
  // The link points at a directory, so a lookup that followed it would give kDirectory.
  EXPECT_EQ(GetEntryKind(dir.Join("link")), EntryKind::kSymbolicLink);
  EXPECT_EQ(GetEntryKind(dir.Join("missing")), EntryKind::kMissing);
  // A path below a regular file cannot exist, and counts as missing, not as an error.
  EXPECT_EQ(GetEntryKind(dir.Join("file/below")), EntryKind::kMissing);
  EXPECT_EQ(GetEntryKind(""), EntryKind::kMissing);
}

}  // namespace
}  // namespace platform
