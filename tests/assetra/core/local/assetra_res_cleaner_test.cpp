// The cold-launch cleaner over a real app root: what it keeps for the
// stored records (latest and task), what it removes and logs, when it
// does nothing, and the lock groups that another process keeps busy.
#include "assetra/core/local/assetra_res_cleaner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assetra/core/cache/assetra_config_cache.h"
#include "assetra/core/cache/assetra_task_config_cache.h"
#include "assetra/core/model/assetra_config_item.h"
#include "tests/assetra/core/local/local_res_fixture.h"
#include "tests/support/assetra_mocks.h"
#include "tests/support/lock_file_holder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using assetra::testing::LocalResEnvironment;
using Config = std::shared_ptr<AssetraConfigItem>;

// The path follows directly, without a space, so this prefix plus a full path is the whole text
// searched for.
constexpr char kRemoved[] = "cold launch remove file at paths:";

// The caches of the environment's instance, and a cleaner over them.
struct Instance {
  // Both caches work on the environment's storage. Two instances made from one environment
  // therefore share what was stored, though each has cache objects of its own.
  explicit Instance(const LocalResEnvironment& env)
      : configCache(std::make_shared<AssetraConfigCache>(env.appInfo(), env.storageFactory())),
        taskCache(std::make_shared<AssetraTaskConfigCache>(env.appInfo(), env.storageFactory())),
        cleaner(env.param(), env.appInfo(), configCache, taskCache) {}

  // Members are initialised in the order of their declaration, so the caches must stay above the
  // cleaner that receives them.
  std::shared_ptr<AssetraConfigCache> configCache;
  std::shared_ptr<AssetraTaskConfigCache> taskCache;
  AssetraResCleaner cleaner;
};

// Creates the entries (a trailing "/" makes a folder) in the folder.
void MakeEntries(const std::string& folder, const std::vector<std::string>& names) {
  // Names must not be empty, because back() is called on them. A folder gets a file inside, so the
  // cleaner has to remove it with its content.
  for (const std::string& name : names) {
    if (name.back() == '/') {
      fs::create_directories(folder + "/" + name);
      ka::testing::WriteFile(folder + "/" + name + "inner", "x");
    } else {
      ka::testing::WriteFile(folder + "/" + name, "x");
    }
  }
}

// Lists only the top level, and "r_2/" comes back as "r_2". The iterator's order is unspecified,
// so the names are sorted to be comparable with the expected lists, which must be sorted too.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Two groups of a folder, a package and its lock file. The count of six is used as a number in the
// path comparison test below.
const std::vector<std::string> kTwoVersions = {"r_2/", "r_2.zip", "r_2.zip.lock",
                                               "r_3/", "r_3.zip", "r_3.zip.lock"};
const std::vector<std::string> kVersion3 = {"r_3", "r_3.zip", "r_3.zip.lock"};

TEST(AssetraResCleanerTest, RemovesWhatNoLatestRecordUsesAndLogsEachPath) {
  LocalResEnvironment env;
  const std::string root = env.appRoot();
  MakeEntries(root, kTwoVersions);
  Instance instance(env);
  // The record names only r_3 and r_3.zip. The lock file survives because the cleaner also
  // protects the source path with ".lock" added.
  instance.configCache->updateLatestConfig(env.Record("r", 3));
  env.log().Clear();

  instance.cleaner.clean();
  EXPECT_EQ(Entries(root), kVersion3);
  // A removed folder counts as one line; the file inside it gets none of its own.
  EXPECT_EQ(env.log().Count(kRemoved), 3) << env.log().Text();
  for (const char* name : {"r_2", "r_2.zip", "r_2.zip.lock"}) {
    EXPECT_TRUE(env.log().Contains(kRemoved + root + "/" + name)) << name;
  }
  for (const auto& line : env.log().Lines()) {
    if (line.message.find(kRemoved) == std::string::npos) continue;
    EXPECT_EQ(line.level, 3);
    EXPECT_EQ(line.function, "AssetraResCleaner::clean");
  }
}

// Stored paths protect an entry only when the characters are the same: "/r_3/" does not match the
// listed "/r_3". The lock file depends on the source path, so a record with only a local path
// keeps the folder and loses the package and its lock.
TEST(AssetraResCleanerTest, ComparesPathsAsExactTexts) {
  const struct {
    const char* name;
    std::string local;   // after the root; empty: none
    std::string source;  // after the root; empty: none
    std::vector<std::string> kept;
  } cases[] = {
      {"no stored record keeps nothing", "", "", {}},
      {"an empty source path protects only the local path", "/r_3", "", {"r_3"}},
      {"another letter case protects nothing", "/R_3", "/R_3.zip", {}},
      {"a trailing separator protects nothing", "/r_3/", "/r_3.zip/", {}},
      {"only the source path and its lock file", "", "/r_3.zip", {"r_3.zip", "r_3.zip.lock"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalResEnvironment env;
    const std::string root = env.appRoot();
    MakeEntries(root, kTwoVersions);
    Instance instance(env);
    // The first row stores no record at all, which differs from storing one with two empty paths.
    if (!c.local.empty() || !c.source.empty()) {
      Config config = env.Record("r", 3);
      config->relativeLocalPath = c.local.empty() ? "" : root + c.local;
      config->sourceRelativeLocalPath = c.source.empty() ? "" : root + c.source;
      instance.configCache->updateLatestConfig(config);
    }
    instance.cleaner.clean();
    EXPECT_EQ(Entries(root), c.kept);
    // What isn't kept must be logged once: the row that keeps only r_3 expects 6 - 1 = 5 lines.
    EXPECT_EQ(env.log().Count(kRemoved), static_cast<int>(6 - c.kept.size()));
  }
}

TEST(AssetraResCleanerTest, AnUnlistableRootRemovesNothing) {
  LocalResEnvironment env;
  // The app root is a plain file: it cannot be made or listed.
  const std::string root = env.base() + "/res/assetra/app1/app/test";
  // Creates only the parent folders, so that the root's own name is free for the plain file.
  fs::create_directories(fs::path(root).parent_path());
  ka::testing::WriteFile(root, "not a folder");
  Instance instance(env);
  env.log().Clear();
  // A failed listing gives an empty result and one line at level 4, so clean() has nothing to go
  // through and leaves the file in place.
  EXPECT_TRUE(instance.cleaner.allFiles().empty());
  EXPECT_EQ(env.log().Count("get resource files failed"), 1) << env.log().Text();
  for (const auto& line : env.log().Lines()) {
    if (line.message.rfind("get resource files failed", 0) != 0) continue;
    EXPECT_EQ(line.level, 4);
    EXPECT_EQ(line.function, "AssetraResCleaner::allFiles");
  }
  instance.cleaner.clean();
  EXPECT_FALSE(env.log().Contains(kRemoved));
  EXPECT_TRUE(fs::is_regular_file(root));

  // An empty root: nothing to do, nothing logged.
  LocalResEnvironment empty;
  Instance emptyInstance(empty);
  empty.log().Clear();
  emptyInstance.cleaner.clean();
  EXPECT_EQ(empty.log().Text(), "");
}

// Cleaning needs the built-in storage and, in a shared folder, the permission as well. Without
// multiProcess the permission has no effect, as the first two rows show.
TEST(AssetraResCleanerTest, RunsOnlyWhereThisProcessMayCleanAndOwnsTheLayout) {
  const struct {
    bool multiProcess;
    bool allowClean;
    bool injectedStorage;
    bool cleans;
  } cases[] = {
      {false, false, false, true},
      {false, true, false, true},
      {true, true, false, true},
      {true, false, false, false},  // shared folder, not the main process
      {false, false, true, false},  // the host owns the layout
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.multiProcess << c.allowClean << c.injectedStorage);
    // Created before the environment, because the lambda captures it by reference and runs inside
    // the environment's constructor.
    auto storage = std::make_shared<assetra::testing::MockDownloadStorage>();
    LocalResEnvironment env([&](AssetraParam& param) {
      param.isMultiProcess = c.multiProcess;
      param.allowColdLaunchClean = c.allowClean;
      if (c.injectedStorage) param.depends.downloadStorageProtocol = storage;
    });
    const std::string root = env.appRoot();
    MakeEntries(root, {"stale/", "stale.zip"});
    Instance instance(env);
    instance.cleaner.clean();
    // No record is stored, so a cleaner that runs removes both stale entries and leaves the root
    // empty; one that doesn't run leaves both.
    EXPECT_EQ(Entries(root).empty(), c.cleans);
  }
}

TEST(AssetraResCleanerTest, KeepsTheFilesOfTaskRecordsFromAnEarlierRun) {
  LocalResEnvironment env;
  const std::string root = env.appRoot();
  MakeEntries(root, {"t_1/", "t_1.zip", "t_1.zip.lock", "t_2/", "t_2.zip"});
  {
    // The block ends the first instance and its caches, so the record of task-1 can reach the
    // second instance only through the storage.
    Instance earlier(env);
    earlier.taskCache->setConfigForTaskId(env.Record("t", 1), "task-1");
  }
  Instance later(env);  // its task cache starts empty
  later.cleaner.clean();
  // t_2 has no task record and goes, while the record of t_1 protects its folder, package and lock
  // file just as a latest record would.
  EXPECT_EQ(Entries(root), (std::vector<std::string>{"t_1", "t_1.zip", "t_1.zip.lock"}));
}

TEST(AssetraResCleanerTest, ALockHeldByAnotherProcessKeepsItsWholeGroup) {
  LocalResEnvironment env;
  const std::string root = env.appRoot();
  // Group r_2 is busy (its download runs elsewhere), group r_1 is stale
  // and free, group r_3 is in use; "r_20" only looks alike.
  MakeEntries(root, {"r_1/", "r_1.zip", "r_1.zip.lock", "r_2/", "r_2.zip", "r_2.zip.lock",
                     "r_2.zip.part", "r_3/", "r_3.zip", "r_3.zip.lock", "r_20/"});
  ka::testing::LockFileHolder holder(root + "/r_2.zip.lock");
  // Without the lock really held, r_2 would be an ordinary stale group and the test would prove
  // nothing, so it stops here.
  ASSERT_EQ(holder.Ask("lock"), "locked");
  // Only prepared at this point. It asks for the lock after the cleaning, to find out whether the
  // cleaner still holds it.
  ka::testing::LockFileHolder other(root + "/r_3.zip.lock");

  Instance instance(env);
  instance.configCache->updateLatestConfig(env.Record("r", 3));
  instance.cleaner.clean();
  // r_2 has no record and stays only because of the held lock, including its .part file; r_3 stays
  // because of its record.
  EXPECT_EQ(Entries(root), (std::vector<std::string>{"r_2", "r_2.zip", "r_2.zip.lock",
                                                     "r_2.zip.part", "r_3", "r_3.zip",
                                                     "r_3.zip.lock"}));
  // The four are r_1, r_1.zip, r_1.zip.lock and r_20. The last one shows that a busy r_2 does not
  // cover names that merely begin the same.
  EXPECT_EQ(env.log().Count(kRemoved), 4) << env.log().Text();
  // The cleaner let go of the lock files it took.
  EXPECT_EQ(other.Ask("lock"), "locked");
}

}  // namespace
