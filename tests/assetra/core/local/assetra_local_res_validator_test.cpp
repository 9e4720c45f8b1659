// The local resource validator over real installed files: the order of
// its checks, each failure's code and exact text, the version-limit Warn
// line, and the timestamp shortcut that skips hashing.
#include "assetra/core/local/assetra_local_res_validator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "tests/assetra/core/local/local_res_fixture.h"
#include "tests/support/assetra_mocks.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using assetra::testing::LocalResEnvironment;
using ::testing::_;
using ::testing::ReturnPointee;

// The text stops right after "taskId=" and the reason follows at once, so the expected texts fit
// only a record with id "r", version 3 and an empty task id.
constexpr char kHead[] = "appId=app1_target=app_env=test : id=r_version=3_taskId=";

enum class Kind { kFolder, kFile, kMissing };
// kNone leaves the record's timestamp alone, kEqual stores the file's own modification time in
// whole seconds, and kOther stores one second more.
enum class Stamp { kNone, kEqual, kOther };

// Sets the record's local path to its folder, its package file or a
// missing path; `damage` changes the content its digests describe.
void Prepare(const std::shared_ptr<AssetraConfigItem>& config, Kind kind, bool damage) {
  // From here getLocalPath() gives the package and no longer the folder. That is why this runs
  // after Install, which writes the folder at the local path and the package at the source path.
  if (kind == Kind::kFile) config->relativeLocalPath = config->sourceRelativeLocalPath;
  if (kind == Kind::kMissing) config->relativeLocalPath += "_missing";
  if (!damage) return;
  // For a folder the damage goes into a.txt, the file that innerMd5 describes. A missing path must
  // not be combined with damage: reading the time of a file that isn't there throws.
  const std::string target =
      kind == Kind::kFile ? config->getLocalPath() : config->getLocalPath() + "/a.txt";
  const auto time = fs::last_write_time(target);
  ka::testing::WriteFile(target, "damaged");
  fs::last_write_time(target, time);  // only the digest can tell
}

// One validator serves the whole table, and a row changes only what the checks read: the record,
// its files and the minimum version. The expected codes are 1 for a record that is switched off, 2
// for a version limit and 3 for the files. Rows that break two rules at once prove the order: with
// range 3.0~4.0 and minimum 5, application 2.0.0 and record version 3 fail both limits, but the
// range text is expected.
TEST(AssetraLocalResValidatorTest, ChecksInOrderAndReportsTheFirstFailure) {
  int minVersion = -1;
  auto versionControl = std::make_shared<assetra::testing::MockVersionControl>();
  // ReturnPointee reads the variable at the moment of the call, so the loop sets a row's minimum
  // by plain assignment. Return(minVersion) would answer -1 in every row.
  ON_CALL(*versionControl, minVersionWithAppInfo(_, "r")).WillByDefault(ReturnPointee(&minVersion));
  // Rows that fail early need not reach the version lookup, so no number of calls is demanded.
  // Without an action of its own, this expectation falls back to the ON_CALL answer above.
  EXPECT_CALL(*versionControl, minVersionWithAppInfo(_, _)).Times(::testing::AnyNumber());
  LocalResEnvironment env(
      [&](AssetraParam& param) { param.depends.versionControlProtocol = versionControl; });
  AssetraLocalResValidator validator(env.param(), env.appInfo());

  // The 2.0.0 is the application version set by the fixture. The upper end is inclusive: the same
  // 2.0.0 passes the range 1.0 to 2.0.0 in a later row.
  const std::string range = std::string(kHead) +
                            "不可用，App版本不在资源适用的区间内, 限制区间 = 3.0~4.0, "
                            "App版本号 = 2.0.0";
  const std::string below = std::string(kHead) + "不可用，资源版本低于最低版本限制, 限制版本号 = 5";
  const struct {
    const char* name;
    int close;
    const char* appMin;
    const char* appMax;
    // -1 means that no minimum is set. A minimum equal to the record's version still passes, as
    // the row with 3 and 3 shows.
    int minVersion;
    Kind kind;
    bool damage;
    // When false, the content is not compared, but the path must still exist: a damaged file
    // passes and a missing one fails.
    bool needMd5;
    Stamp stamp;
    int code;  // 0: passes
    std::string text;
  } cases[] = {
      {"an intact folder", 0, "", "", -1, Kind::kFolder, false, true, Stamp::kNone, 0, ""},
      {"an intact package file", 0, "", "", -1, Kind::kFile, false, true, Stamp::kNone, 0, ""},
      {"switched off wins over missing files", 1, "", "", -1, Kind::kMissing, false, true,
       Stamp::kNone, 1, std::string(kHead) + "关闭"},
      {"application version below the range", 0, "3.0", "4.0", -1, Kind::kFolder, false, true,
       Stamp::kNone, 2, range},
      {"range fails before the minimum", 0, "3.0", "4.0", 5, Kind::kFolder, false, true,
       Stamp::kNone, 2, range},
      {"application version inside the range", 0, "1.0", "2.0.0", -1, Kind::kFolder, false, true,
       Stamp::kNone, 0, ""},
      {"version 3 below the minimum 5", 0, "", "", 5, Kind::kFolder, false, true, Stamp::kNone, 2,
       below},
      {"version 3 at the minimum 3", 0, "", "", 3, Kind::kFolder, false, true, Stamp::kNone, 0, ""},
      {"a missing path without digests", 0, "", "", -1, Kind::kMissing, false, false,
       Stamp::kNone, 3, "本地文件不存在"},
      {"a damaged folder", 0, "", "", -1, Kind::kFolder, true, true, Stamp::kNone, 3,
       "本地文件MD5校验失败"},
      {"a damaged package file", 0, "", "", -1, Kind::kFile, true, true, Stamp::kNone, 3,
       "本地文件MD5校验失败"},
      {"a damaged file without digests", 0, "", "", -1, Kind::kFile, true, false, Stamp::kNone, 0,
       ""},
      {"a damaged file with its recorded time", 0, "", "", -1, Kind::kFile, true, true,
       Stamp::kEqual, 0, ""},
      {"a damaged file with another recorded time", 0, "", "", -1, Kind::kFile, true, true,
       Stamp::kOther, 3, "本地文件MD5校验失败"},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own version folder; the id in the texts stays "r".
    auto config = env.Record("r", 3);
    // The paths must be final before Install writes to them. The first row uses r_3_0 and
    // r_3_0.zip, the second r_3_1 and r_3_1.zip, so damage done in one row can't reach the next.
    config->relativeLocalPath += "_" + std::to_string(id);
    config->sourceRelativeLocalPath = config->relativeLocalPath + ".zip";
    ++id;
    env.Install(config);
    config->close = c.close;
    config->appMinVer = c.appMin;
    config->appMaxVer = c.appMax;
    minVersion = c.minVersion;
    Prepare(config, c.kind, c.damage);
    if (c.stamp != Stamp::kNone) {
      // Read after Prepare, so that for a package row this is the time of the package and not of
      // the folder.
      const auto time = fs::last_write_time(config->getLocalPath());
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::file_clock::to_sys(time).time_since_epoch());
      // The comparison adds 0 for kEqual and 1 for kOther. With the equal time the damaged file
      // passes because it is not hashed; one second off, the hash is taken and the damage is
      // found.
      config->timestamp = static_cast<int32_t>(seconds.count()) + (c.stamp == Stamp::kOther);
    }
    // Drops whatever the setup logged, so that the counts below cover this row's check alone.
    env.log().Clear();

    const std::shared_ptr<AssetraError> error = validator.checkLocalResWithConfig(config, c.needMd5);
    if (c.code == 0) {
      // The streamed text is evaluated only when the expectation fails, which is when error is not
      // null, so a passing row never dereferences the null pointer.
      EXPECT_EQ(error, nullptr) << error->localizedDescription();
    } else {
      // ASSERT leaves the test at once, since the lines below dereference the error; the remaining
      // rows are then not run.
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->domain(), "AssetraLocalResErrorDomain");
      EXPECT_EQ(error->code(), c.code);
      EXPECT_EQ(error->userInfo(), (AssetraError::UserInfo{{"message", c.text}}));
    }
    // Only version limits log, once, with the analysis prefix.
    EXPECT_EQ(env.log().Count("AssetraConfigAnalyzeProcessor:"), c.code == 2 ? 1 : 0)
        << env.log().Text();
    if (c.code == 2) {
      EXPECT_TRUE(env.log().Contains("AssetraConfigAnalyzeProcessor:" + c.text));
    }
  }
}

// A package kept whole is the file the download checked, against secretMd5
// when the record is encrypted: the copy that was just installed must not
// read as damaged.
TEST(AssetraLocalResValidatorTest, APackageKeptWholeIsCheckedAgainstItsPackageDigest) {
  LocalResEnvironment env;
  AssetraLocalResValidator validator(env.param(), env.appInfo());
  const std::string other(32, '0');
  const struct {
    const char* name;
    int encrypted;
    bool md5Matches;
    bool secretMatches;
    bool valid;
  } cases[] = {
      {"plain, md5 of the file", 0, true, false, true},
      {"plain, only secretMd5 of the file", 0, false, true, false},
      {"encrypted, secretMd5 of the file", 1, false, true, true},
      {"encrypted, only md5 of the file", 1, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = env.Record("r", 3);
    env.Install(config);
    // The package stays intact, so the outcome depends only on which digest field the validator
    // compares for this record.
    Prepare(config, Kind::kFile, false);
    // Must be copied before md5 is overwritten below. Install computes it again for each row's new
    // record.
    const std::string digest = config->md5;  // the package's
    config->isEncrypted = c.encrypted;
    config->md5 = c.md5Matches ? digest : other;
    config->secretMd5 = c.secretMatches ? digest : other;
    const auto error = validator.checkResFileWithModel(config, true);
    EXPECT_EQ(error == nullptr, c.valid);
    if (error) {
      EXPECT_EQ(error->code(), AssetraLocalResValidator::kFileCode);
    }
  }
}

// With no version control the minimum reads as -1, and version 0 is not below it, so even the
// lowest version used here passes.
TEST(AssetraLocalResValidatorTest, WithoutVersionControlEveryVersionFromZeroPasses) {
  LocalResEnvironment env;
  AssetraLocalResValidator validator(env.param(), env.appInfo());
  EXPECT_EQ(validator.minVersionWithResId("r"), -1);
  auto config = env.Record("r", 0);
  EXPECT_EQ(validator.checkResVersionWithConfig(config), nullptr);

  // No mediator centre at all counts the same.
  auto bare = std::make_shared<AssetraParam>();
  AssetraLocalResValidator detached(bare, env.appInfo());
  EXPECT_EQ(detached.minVersionWithResId("r"), -1);
  EXPECT_EQ(detached.checkResVersionWithConfig(config), nullptr);
}

TEST(AssetraLocalResValidatorTest, FileCheckOfAModelAlone) {
  LocalResEnvironment env;
  AssetraLocalResValidator validator(env.param(), env.appInfo());
  auto config = env.Record("r", 3);
  env.Install(config);
  config->close = 1;  // not looked at by the file check
  EXPECT_EQ(validator.checkResFileWithModel(config, true), nullptr);
  // The folder holds only a.txt. An inner file that is listed but absent is reported as a digest
  // failure, not with the text for a missing local path.
  config->innerMd5["b.txt"] = config->innerMd5["a.txt"];  // names a missing file
  auto error = validator.checkResFileWithModel(config, true);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), 3);
  EXPECT_EQ(error->localizedDescription(), "本地文件MD5校验失败");
  // The same record passes once digests are not asked for, because its folder exists.
  EXPECT_EQ(validator.checkResFileWithModel(config, false), nullptr);

  auto made = AssetraLocalResValidator::localResErrorWithCode(7, "text");
  EXPECT_EQ(made->domain(), "AssetraLocalResErrorDomain");
  EXPECT_EQ(made->code(), 7);
  EXPECT_EQ(made->userInfo(), (AssetraError::UserInfo{{"message", "text"}}));
}

}  // namespace
