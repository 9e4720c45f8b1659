// The unzip step with the default unzipper on packages made by python3
// zipfile (names cross-checked with unzip), under a temporary root with
// real lock files; injected storages and unzippers where a case needs
// them, and a child process killed in the middle of a large unzip.
#include "assetra/core/processor/assetra_unzip_processor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/processor/assetra_inner_file_check_processor.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "assetra/core/util/assetra_util.h"
#include "tests/assetra/core/processor/processor_fixture.h"
#include "tests/support/assetra_mocks.h"
#include "tests/support/child_process.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using assetra::testing::EntriesContaining;
using assetra::testing::FilesBelow;
using assetra::testing::kMultiProcess;
using assetra::testing::PackageFiles;
using assetra::testing::StepEnvironment;
using assetra::testing::StepRecorder;
using ka::testing::ReadFile;
using ka::testing::WriteFile;

const PackageFiles kFiles = {{"a.txt", "alpha\n"}, {"dir/b.txt", "beta\n"}, {"c.bin", "\x01\x02"}};

// The entries are numbered 0 to 19999, so f/19999.txt, used for the inner digests further down, is
// the last one written.
constexpr int kEntries = 20000;
// "f/<i>.txt" holding i, for i below the count.
constexpr char kManyEntries[] = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as archive:
    for i in range(int(sys.argv[2])):
        archive.writestr("f/%d.txt" % i, str(i))
)";

// The archive's file names as unzip lists them.
std::vector<std::string> UnzipNames(const std::string& package) {
  // With -Z1 unzip prints bare names, one to a line, giving a list that does not depend on the
  // unzipper under test.
  const auto listing = ka::testing::RunProgram({"unzip", "-Z1", package});
  EXPECT_EQ(listing.exit_code, 0);
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t end; (end = listing.output.find('\n', start)) != std::string::npos; start = end + 1) {
    names.push_back(listing.output.substr(start, end - start));
  }
  // Archive order is a.txt, dir/b.txt, c.bin, while the sorted list is a.txt, c.bin, dir/b.txt.
  // Sorting lets the result be compared with the files found on disk.
  std::sort(names.begin(), names.end());
  return names;
}

// Runs the step once and requires exactly one completion by the time the call returns, so callers
// can read the recorder without waiting.
void RunUnzip(const std::shared_ptr<AssetraProcessorParam>& param, StepRecorder* outcome) {
  AssetraUnzipProcessor().processWithParam(param, 0, outcome->progressBlock(),
                                           outcome->completionBlock());
  ASSERT_EQ(outcome->count(), 1u);
}

TEST(AssetraUnzipProcessorTest, UnpacksIntoAnEmptyFolderAndKeepsAFilledOne) {
  StepEnvironment env(kMultiProcess);
  {
    SCOPED_TRACE("a first install: the destination exists and is empty");
    auto param = env.DownloadedParam("first", kFiles);
    const std::string destination = env.appRoot() + "/first_1";
    // The empty folder is there before the step runs, so existence alone cannot count as
    // installed. The step has to look for content.
    ASSERT_TRUE(fs::is_directory(destination));
    StepRecorder outcome;
    RunUnzip(param, &outcome);
    EXPECT_TRUE(outcome.success()) << outcome.errorText();
    // A run that works reports only 0.9. The failing runs in the tests below add 0.95, or report
    // it alone when they stop earlier.
    EXPECT_EQ(outcome.progress(), (std::vector<float>{0.9f}));
    EXPECT_EQ(param->localPath, destination);
    EXPECT_EQ(FilesBelow(destination), UnzipNames(param->sourceLocalPath));
    EXPECT_EQ(ReadFile(destination + "/dir/b.txt"), "beta\n");
    // Masking with perms::all leaves the nine permission bits, which must be exactly 0700: full
    // access for the owner and none for group or others.
    EXPECT_EQ(fs::status(destination).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(param->sourceLocalPath));
  }
  {
    SCOPED_TRACE("a filled folder is taken after stage 10, without unpacking");
    auto param = env.DownloadedParam("filled", kFiles);
    const std::string destination = env.appRoot() + "/filled_1";
    // A marker that is not in the package. Unpacking over the folder would add a.txt and the
    // others beside it, and replacing the folder would lose it.
    WriteFile(destination + "/keep.txt", "installed before");
    StepRecorder outcome;
    RunUnzip(param, &outcome);
    EXPECT_TRUE(outcome.success());
    EXPECT_EQ(outcome.progress(), (std::vector<float>{0.9f}));
    EXPECT_EQ(param->localPath, destination);
    EXPECT_EQ(FilesBelow(destination), std::vector<std::string>{"keep.txt"});
  }
  {
    SCOPED_TRACE("noNeedUnZip: nothing examined, locked or reported");
    auto param = env.DownloadedParam("packed", kFiles);
    param->configItem->noNeedUnZip = 1;
    // Taken after the setup, which already puts the package here. An equal listing afterwards
    // means that the step added no lock file or folder.
    const auto before = EntriesContaining(env.appRoot(), "packed");
    StepRecorder outcome;
    RunUnzip(param, &outcome);
    EXPECT_TRUE(outcome.success());
    EXPECT_TRUE(outcome.progress().empty());
    EXPECT_EQ(param->localPath, "");
    EXPECT_EQ(EntriesContaining(env.appRoot(), "packed"), before);
  }
  // Checked once for all three runs, as they share the same root: no private unzip folder may
  // outlive its step.
  EXPECT_EQ(EntriesContaining(env.appRoot(), ".unzip-"), std::vector<std::string>{});
}

TEST(AssetraUnzipProcessorTest, FailuresRemoveThePackageAndTheFolder) {
  // The expected error is compared as a prefix, because the detail after "3001 解压失败, " for a
  // corrupt archive comes from the unzipper. For the missing implementation the text is spelled
  // out further.
  const struct {
    const char* name;
    bool withUnzipper;
    bool corrupt;
    std::string error;  // prefix of "<code> <description>"
  } cases[] = {
      {"a corrupt archive", true, true, "3001 解压失败, "},
      {"no file implementation", false, false, "3001 解压失败, 注入类未实现KNFileProtocol必要方法"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StepEnvironment env(kMultiProcess, [&](AssetraParam& param) {
      if (!c.withUnzipper) param.depends.fileProtocol = nullptr;
    });
    auto param = env.DownloadedParam("r", kFiles);
    // The bytes start with the signature of a ZIP entry header but hold no archive behind it. The
    // package is overwritten after the setup, so the step itself is the first to meet the damage.
    if (c.corrupt) WriteFile(param->sourceLocalPath, "PK\x03\x04 but nothing after");
    StepRecorder outcome;
    RunUnzip(param, &outcome);
    EXPECT_FALSE(outcome.success());
    const std::string text = outcome.errorText();
    EXPECT_EQ(text.substr(0, c.error.size()), c.error) << text;
    EXPECT_EQ(outcome.error()->domain(), "AssetraLocalResErrorDomain");
    // Both failures happen after stage 0.9 was reached, unlike the early ones in the next tests,
    // which report 0.95 alone.
    EXPECT_EQ(outcome.progress(), (std::vector<float>{0.9f, 0.95f}));
    // The inner failure's text, logged once at level 4.
    const std::string inner = text.substr(std::string("3001 解压失败, ").size());
    EXPECT_FALSE(inner.empty());
    EXPECT_EQ(assetra::testing::ErrorLines(env.log(), "解压失败: " + inner), 1) << env.log().Text();
    // Both have to go. A folder left with files in it would be taken as installed by the next run,
    // which does not unpack into a filled folder.
    EXPECT_FALSE(fs::exists(param->sourceLocalPath));
    EXPECT_FALSE(fs::exists(env.appRoot() + "/r_1"));
    EXPECT_EQ(param->localPath, "");
    EXPECT_EQ(EntriesContaining(env.appRoot(), ".unzip-"), std::vector<std::string>{});
  }
}

TEST(AssetraUnzipProcessorTest, TheDestinationAnInjectedStorageNames) {
  using testing::_;
  using testing::Return;
  const struct {
    const char* name;
    bool empty;  // the storage answers no folder
  } cases[] = {{"a folder that does not exist yet", false}, {"no folder at all", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the storage and the environment, so the directory is removed only after both
    // are gone.
    ka::testing::TempDir elsewhere;
    auto storage = std::make_shared<testing::NiceMock<assetra::testing::MockDownloadStorage>>();
    // Neither "deeper" nor "r_1" exists yet, so the step has to create the parent as well as the
    // folder.
    const std::string destination = c.empty ? "" : elsewhere.Join("deeper/r_1");
    ON_CALL(*storage, downloadFilePath).WillByDefault(Return(elsewhere.Join("r_1.zip")));
    ON_CALL(*storage, versionFolderPath).WillByDefault(Return(destination));
    StepEnvironment env(kMultiProcess, [&](AssetraParam& param) {
      param.depends.downloadStorageProtocol = storage;
    });
    auto param = env.DownloadedParam("r", kFiles);
    StepRecorder outcome;
    RunUnzip(param, &outcome);
    if (c.empty) {
      EXPECT_EQ(outcome.errorText(), "3001 解压失败, no destination");
      // Without a destination the step stops before stage 0.9, and the package is kept, in
      // contrast to a failed unpacking.
      EXPECT_EQ(outcome.progress(), (std::vector<float>{0.95f}));
      EXPECT_TRUE(fs::exists(param->sourceLocalPath));
      EXPECT_FALSE(fs::exists(param->sourceLocalPath + ".lock"));
      // An empty destination with ".lock" appended would name a file in the working directory, so
      // this shows that no lock was taken on the empty path.
      EXPECT_FALSE(fs::exists(".lock"));
    } else {
      EXPECT_TRUE(outcome.success()) << outcome.errorText();
      EXPECT_EQ(param->localPath, destination);
      EXPECT_EQ(FilesBelow(destination), UnzipNames(param->sourceLocalPath));
      // The private folder is created beside the destination, so leftovers would appear in
      // "deeper" and not under the app root.
      EXPECT_EQ(EntriesContaining(elsewhere.Join("deeper"), ".unzip-"), std::vector<std::string>{});
    }
  }
}

TEST(AssetraUnzipProcessorTest, AReleasedMediatorCentreFailsTheStepAndKeepsThePackage) {
  StepEnvironment env;
  auto param = env.DownloadedParam("r", kFiles);
  // As after an instance's Destroy: the record has no mediator centre.
  param->assetraParam = std::make_shared<AssetraParam>();
  StepRecorder outcome;
  RunUnzip(param, &outcome);
  // The step gives up before any unpacking: 0.9 is not reported and the package stays on disk, so
  // the missing centre is not treated as a bad archive.
  EXPECT_EQ(outcome.errorText(), "3001 解压失败, AssetraMediatorCenter released");
  EXPECT_EQ(outcome.progress(), (std::vector<float>{0.95f}));
  EXPECT_TRUE(fs::exists(param->sourceLocalPath));
}

TEST(AssetraUnzipProcessorTest, ADestinationFilledMeanwhileIsKept) {
  auto unzipper = std::make_shared<testing::NiceMock<assetra::testing::MockFileProtocol>>();
  // The mock captures both strings by reference. The destination is known only once the
  // environment exists, so it is filled in below, which must happen before RunUnzip calls the
  // mock.
  std::string destination;
  std::string unpackedInto;
  ON_CALL(*unzipper, unzipFileAtPath)
      .WillByDefault([&](const std::string&, const std::string& into, bool acceptExisting,
                         const std::string&) -> std::shared_ptr<AssetraError> {
        EXPECT_TRUE(acceptExisting);
        unpackedInto = into;
        WriteFile(into + "/ours.txt", "ours");
        // Filling the destination from inside the unzip call places the other install after the
        // step found the folder empty and before it can move its own result there.
        WriteFile(destination + "/theirs.txt", "another unzip finished first");
        return nullptr;
      });
  StepEnvironment env(kMultiProcess,
                      [&](AssetraParam& param) { param.depends.fileProtocol = unzipper; });
  auto param = env.DownloadedParam("r", kFiles);
  destination = env.appRoot() + "/r_1";
  StepRecorder outcome;
  RunUnzip(param, &outcome);
  // Losing this race still counts as success: the step adopts the folder that the other unzip
  // filled and discards its own files.
  EXPECT_TRUE(outcome.success()) << outcome.errorText();
  EXPECT_EQ(param->localPath, destination);
  // The unzip ran into a private folder of its own beside the destination.
  EXPECT_EQ(unpackedInto.rfind(destination + ".unzip-", 0), 0u) << unpackedInto;
  // Only the other side's file remains. Seeing ours.txt here would mean that the two results were
  // merged or that the finished install was overwritten.
  EXPECT_EQ(FilesBelow(destination), std::vector<std::string>{"theirs.txt"});
  EXPECT_EQ(EntriesContaining(env.appRoot(), ".unzip-"), std::vector<std::string>{});
}

TEST(AssetraUnzipProcessorTest, AKilledUnzipLeavesNoPartialDestination) {
  StepEnvironment env(kMultiProcess);
  // Many entries, so that the unzip lasts long enough to be caught.
  auto param = env.Param(assetra::testing::TestConfigRecord("big", 1));
  // The param is built without the download helper, so the path is set by hand to where a download
  // would put the package, and the archive is then generated there.
  param->sourceLocalPath = param->downloadFilePath();
  ASSERT_EQ(ka::testing::RunPython(kManyEntries, {param->sourceLocalPath, std::to_string(kEntries)})
                .exit_code,
            0);
  param->configItem->md5 = assetra::testing::Md5sum(param->sourceLocalPath);
  // The first entry, one near the start and the last one are covered. The inner check at the end
  // of the test reads them back, so an unpacking that stopped halfway would miss f/19999.txt.
  param->configItem->innerMd5 = assetra::testing::InnerDigests(
      {{"f/0.txt", "0"}, {"f/777.txt", "777"}, {"f/19999.txt", "19999"}});
  const std::string destination = env.appRoot() + "/big_1";
  const std::string record = env.local().base() + "/record.json";
  // The child reads the record from this file, so both digests have to be set before it is
  // written.
  WriteFile(record, param->configItem->toJsonString());

  // The child shares the resource root, and with it the destination, but has a key-value directory
  // of its own, so the two processes meet only through the files.
  ka::testing::ChildProcess child({ka::testing::HelperPath("processor_step_helper"), "--mode",
                                   "unzip", "--resources", env.local().param()->resourceRootPath,
                                   "--kv", env.local().base() + "/kv_child", "--record", record,
                                   "--package", param->sourceLocalPath, "--multi"});
  ASSERT_TRUE(child.WaitForLine("READY"));
  // Stopped while its files appear, wherever it writes them.
  const auto written = [&] {
    size_t files = FilesBelow(destination).size();
    for (const std::string& staging : EntriesContaining(env.appRoot(), "big_1.unzip-")) {
      files += FilesBelow(env.appRoot() + "/" + staging).size();
    }
    return files;
  };
  bool caught = false;
  // At least 1 ms passes between polls, so the loop waits 20 seconds or more before giving up.
  for (int i = 0; i < 20000 && !caught; ++i) {
    if (written() > 100) {
      // SIGSTOP freezes the child without ending it, so the counts and the destination can be
      // examined while nothing changes.
      child.Kill(SIGSTOP);
      caught = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ASSERT_TRUE(caught) << "the unzip was not seen running";
  // With all 20000 files written the unzip might already be done, and the checks below would say
  // nothing about an interrupted one.
  ASSERT_LT(written(), static_cast<size_t>(kEntries)) << "stopped too late to tell";
  // Over 100 files exist by now, so an empty destination means that they all went into a private
  // folder.
  EXPECT_TRUE(FilesBelow(destination).empty());
  // SIGKILL also ends a stopped process and cannot be caught, so the child gets no chance to clean
  // up. Waiting for it ensures that it is gone before the folder is examined again.
  child.Kill(SIGKILL);
  child.Wait();
  EXPECT_TRUE(FilesBelow(destination).empty());

  // The next run is not fooled by the killed one's leftovers.
  StepRecorder unzipped;
  // Runs in this process over whatever the child left behind. The destination is still empty, so
  // the step must unpack everything again, and the full count below shows that it did.
  RunUnzip(param, &unzipped);
  EXPECT_TRUE(unzipped.success()) << unzipped.errorText();
  EXPECT_EQ(FilesBelow(destination).size(), static_cast<size_t>(kEntries));
  StepRecorder checked;
  AssetraInnerFileCheckProcessor().processWithParam(param, 0, checked.progressBlock(),
                                                    checked.completionBlock());
  EXPECT_TRUE(checked.success()) << checked.errorText();
}

}  // namespace
