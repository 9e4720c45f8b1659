// The inner-file check on folders the unzip step made from python3 zipfile
// packages, with md5sum digests, under a temporary root.
#include "assetra/core/processor/assetra_inner_file_check_processor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "assetra/core/processor/assetra_unzip_processor.h"
#include "tests/assetra/core/processor/processor_fixture.h"

namespace {

namespace fs = std::filesystem;
using assetra::testing::kMultiProcess;
using assetra::testing::PackageFiles;
using assetra::testing::StepEnvironment;
using assetra::testing::StepRecorder;
using ka::testing::WriteFile;

// One file lies in a subfolder and one has no final newline, so the digests cover nested names and
// exact bytes.
const PackageFiles kFiles = {{"a.txt", "alpha\n"}, {"dir/b.txt", "beta\n"}, {"c.bin", "gamma"}};

// The package downloaded and unpacked, as the steps before leave it.
std::shared_ptr<AssetraProcessorParam> Unpacked(StepEnvironment& env, const std::string& id) {
  auto param = env.DownloadedParam(id, kFiles);
  StepRecorder unzipped;
  // Runs inline with isAsync 0, so the folder is there when the call returns. Afterwards
  // param->localPath names that folder. The progress block may be null for this step.
  AssetraUnzipProcessor().processWithParam(param, 0, nullptr, unzipped.completionBlock());
  EXPECT_TRUE(unzipped.success()) << unzipped.errorText();
  return param;
}

// Returns void because ASSERT_EQ needs that. A failed assertion leaves this helper but not the
// calling test.
void RunCheck(const std::shared_ptr<AssetraProcessorParam>& param, StepRecorder* outcome) {
  AssetraInnerFileCheckProcessor().processWithParam(param, 0, outcome->progressBlock(),
                                                    outcome->completionBlock());
  ASSERT_EQ(outcome->count(), 1u);
}

// Varies the record and not the files: the folder is unpacked correctly in each row, and the list
// in innerMd5 decides the result.
TEST(AssetraInnerFileCheckProcessorTest, ChecksEveryListedFileOfTheUnpackedFolder) {
  StepEnvironment env(kMultiProcess);
  using Change = std::function<void(AssetraProcessorParam&)>;
  const struct {
    const char* name;
    Change change;
    bool passes;
  } cases[] = {
      {"three matching files", nullptr, true},
      {"an empty map", [](AssetraProcessorParam& p) { p.configItem->innerMd5.clear(); }, true},
      {"a listed file that is absent",
       [](AssetraProcessorParam& p) { p.configItem->innerMd5["gone.txt"] = "0123"; }, false},
      {"a name leaving the folder",
       [](AssetraProcessorParam& p) { p.configItem->innerMd5["../r0_1.zip"] = "0123"; }, false},
  };
  // Each row unpacks under its own id, r0 to r3, because a failing check can remove the folder it
  // looked at.
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto param = Unpacked(env, "r" + std::to_string(index++));
    // Applied after unpacking, so the unzip step works with the unchanged record and only the
    // check sees the edit.
    if (c.change) c.change(*param);
    StepRecorder outcome;
    RunCheck(param, &outcome);
    EXPECT_EQ(outcome.success(), c.passes);
    // One 0.95 is reported in each row, also for the empty map, where there is no file to compare.
    EXPECT_EQ(outcome.progress(), (std::vector<float>{0.95f}));
    if (c.passes) {
      EXPECT_EQ(outcome.error(), nullptr);
    } else {
      EXPECT_EQ(outcome.errorText(), "3002 解压后文件校验失败: " + param->localPath);
    }
  }
}

// Follows the recovery from a damaged folder: the check removes the folder but keeps the package,
// so unpacking again needs no new download.
TEST(AssetraInnerFileCheckProcessorTest, AnEditedFileDropsTheFolderAndTheNextRunUnpacksAgain) {
  StepEnvironment env(kMultiProcess);
  auto param = Unpacked(env, "r");
  const std::string folder = param->localPath;
  // Changes one nested file on disk while the record stays as it was, the reverse of the rows
  // above.
  WriteFile(folder + "/dir/b.txt", "edited after unpacking\n");
  // Clears the lines of the download and unzip setup, so that exactly one error line can be asked
  // for.
  env.log().Clear();
  StepRecorder outcome;
  RunCheck(param, &outcome);
  const std::string message = "解压后文件校验失败: " + folder;
  EXPECT_EQ(outcome.errorText(), "3002 " + message);
  EXPECT_EQ(outcome.error()->domain(), "AssetraLocalResErrorDomain");
  EXPECT_EQ(outcome.progress(), (std::vector<float>{0.95f}));
  EXPECT_EQ(assetra::testing::ErrorLines(env.log(), message), 1) << env.log().Text();
  EXPECT_FALSE(fs::exists(folder));
  // The next run depends on this file, as the unzip step reads it again through the same param.
  EXPECT_TRUE(fs::exists(param->sourceLocalPath));

  // The verified package stays, and the next load unpacks it afresh.
  StepRecorder unzipped;
  AssetraUnzipProcessor().processWithParam(param, 0, nullptr, unzipped.completionBlock());
  ASSERT_TRUE(unzipped.success()) << unzipped.errorText();
  StepRecorder again;
  RunCheck(param, &again);
  EXPECT_TRUE(again.success()) << again.errorText();
}

// Covers two params without an unpacked folder from the unzip step: a package still in its zip
// form, and a plain folder given directly as the source.
TEST(AssetraInnerFileCheckProcessorTest, WhatIsNoUnpackedFolderPassesOrStays) {
  StepEnvironment env;
  {
    SCOPED_TRACE("a package that was not unpacked passes unreported");
    auto param = env.DownloadedParam("packed", kFiles);
    StepRecorder outcome;
    RunCheck(param, &outcome);
    EXPECT_TRUE(outcome.success());
    // The empty list tells a skipped check from one that ran and passed, since the latter reports
    // 0.95.
    EXPECT_TRUE(outcome.progress().empty());
  }
  {
    SCOPED_TRACE("a failing folder the unzip did not make is kept");
    auto param = env.Param(env.PackageRecord("folder", 1, kFiles));
    // The source path itself is a directory here and no unzip step has run, so the error names
    // sourceLocalPath and not localPath.
    param->sourceLocalPath = env.appRoot() + "/folder_1";
    fs::create_directories(param->sourceLocalPath);
    // "a.txt" is listed in the record with other content, and the remaining two files are absent,
    // so the check is bound to fail.
    WriteFile(param->sourceLocalPath + "/a.txt", "not what the record says");
    StepRecorder outcome;
    RunCheck(param, &outcome);
    EXPECT_EQ(outcome.errorText(), "3002 解压后文件校验失败: " + param->sourceLocalPath);
    // Unlike a folder made by the unzip step, this one has no package to restore it from, so a
    // failed check must leave its content alone.
    EXPECT_TRUE(fs::exists(param->sourceLocalPath + "/a.txt"));
  }
}

}  // namespace
