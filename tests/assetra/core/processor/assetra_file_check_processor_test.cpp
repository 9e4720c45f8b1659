// The whole-file check on real packages (python3 zipfile, md5sum digests)
// under a temporary root, with the multi-process switch on so that every
// lock file is real.
#include "assetra/core/processor/assetra_file_check_processor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "tests/assetra/core/processor/processor_fixture.h"

namespace {

namespace fs = std::filesystem;
using assetra::testing::EntriesContaining;
using assetra::testing::kMultiProcess;
using assetra::testing::StepEnvironment;
using assetra::testing::StepRecorder;
using ka::testing::ReadFile;
using ka::testing::WriteFile;

// Runs the check on a package file and its record, and follows what a mismatch causes: error 2006,
// one logged error line and the removal of the file. isEncrypted selects which digest of the
// record counts.
TEST(AssetraFileCheckProcessorTest, ComparesThePackageWithTheRecordsDigest) {
  StepEnvironment env(kMultiProcess);
  enum class Package { kSame, kOneByteChanged, kMissing };
  const struct {
    const char* name;
    Package package;
    bool encrypted;
    bool digestIsSecret;  // encrypted: the package's digest is secretMd5, else only md5
    bool passes;
  } cases[] = {
      {"a matching package", Package::kSame, false, false, true},
      {"one changed byte", Package::kOneByteChanged, false, false, false},
      {"a missing package", Package::kMissing, false, false, false},
      {"an encrypted package matching secretMd5", Package::kSame, true, true, true},
      {"an encrypted package matching only md5", Package::kSame, true, false, false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate id per row gives each its own package and path, so a file deleted by one row
    // cannot affect the next.
    const std::string id = "r" + std::to_string(index++);
    auto config = env.PackageRecord(id, 1, {{"a.txt", "alpha"}});
    std::string bytes = env.ServedPackage(id);
    if (c.encrypted) {
      config->isEncrypted = 1;
      // In both encrypted rows exactly one of the two fields holds the package's digest, so a
      // check that compared the wrong field would turn both results around.
      config->secretMd5 = c.digestIsSecret ? config->md5 : "00000000000000000000000000000000";
      // Must follow the line above, which copies the real digest out of md5 before it is
      // overwritten here.
      if (c.digestIsSecret) config->md5 = "11111111111111111111111111111111";
    }
    auto param = env.Param(config);
    param->sourceLocalPath = param->downloadFilePath();
    // Flips one bit in the middle and keeps the length, so the digest has to catch it, not the
    // size.
    if (c.package == Package::kOneByteChanged) bytes[bytes.size() / 2] ^= 0x01;
    // For the missing package the path is set but no file is written, which must fail like a
    // mismatch and not pass as nothing to check.
    if (c.package != Package::kMissing) WriteFile(param->sourceLocalPath, bytes);
    // Drops what the setup logged, so the counts below belong to the check alone.
    env.log().Clear();

    StepRecorder outcome;
    AssetraFileCheckProcessor().processWithParam(param, 1, outcome.progressBlock(),
                                                 outcome.completionBlock());
    ASSERT_EQ(outcome.count(), 1u);
    EXPECT_EQ(outcome.success(), c.passes);
    EXPECT_EQ(outcome.param(), param);
    EXPECT_EQ(outcome.progress(), (std::vector<float>{0.8f}));
    // The message names the digest that was compared: secretMd5 for an encrypted record, md5
    // otherwise.
    const std::string expected = c.encrypted ? config->secretMd5 : config->md5;
    const std::string message =
        "全量文件MD5校验失败，预期MD5:" + expected + ", filePath: " + param->sourceLocalPath;
    if (c.passes) {
      EXPECT_EQ(outcome.errorText(), "");
      // A passing check leaves the file in place byte for byte, ready for the step that unpacks
      // it.
      EXPECT_EQ(ReadFile(param->sourceLocalPath), bytes);
      EXPECT_EQ(env.log().Count("全量文件MD5校验失败"), 0);
    } else {
      EXPECT_EQ(outcome.errorText(), "2006 " + message);
      EXPECT_EQ(outcome.error()->domain(), "AssetraLocalResErrorDomain");
      // A package that failed must not stay on disk. For the missing package this also shows that
      // the check creates no file at the path.
      EXPECT_FALSE(fs::exists(param->sourceLocalPath));
      EXPECT_EQ(assetra::testing::ErrorLines(env.log(), message), 1) << env.log().Text();
    }
  }
}

// sourceLocalPath is left unset here. The step answers with false and no error, which a chain
// treats as an early end with success, not as a failure.
TEST(AssetraFileCheckProcessorTest, AnEmptyPackagePathEndsTheChainWithoutErrorOrLock) {
  StepEnvironment env(kMultiProcess);
  auto param = env.Param(env.PackageRecord("r", 1, {{"a.txt", "alpha"}}));
  StepRecorder outcome;
  AssetraFileCheckProcessor().processWithParam(param, 1, outcome.progressBlock(),
                                               outcome.completionBlock());
  ASSERT_EQ(outcome.count(), 1u);
  EXPECT_FALSE(outcome.success());
  EXPECT_EQ(outcome.error(), nullptr);
  // The matching and failing packages above report 0.8; here the step stops before it reports
  // anything.
  EXPECT_TRUE(outcome.progress().empty());
  EXPECT_EQ(EntriesContaining(env.appRoot(), ".lock"), std::vector<std::string>{});
  // The suffix added to an empty path would name a file in the working directory, outside the root
  // searched by the line above.
  EXPECT_FALSE(fs::exists(".lock"));
}

}  // namespace
