// The status checker over real installed files and the records that the
// local configuration service handed the instance's configuration client
// in a full pull: every row of the status table, and a query that asks
// nothing, changes nothing and waits for no lock file.
#include "assetra/core/local/assetra_local_res_status_checker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/util/assetra_multi_process_file_operate_synchronizer.h"
#include "assetra/core/local/assetra_res_refresh_listener.h"
#include "tests/assetra/core/instance_calls.h"
#include "tests/assetra/core/load_manager/resource_service_fixture.h"
#include "tests/support/event_counter.h"
#include "tests/support/lock_file_holder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using assetra::testing::RefreshRecorder;
using assetra::testing::ResourceServiceEnvironment;
using Config = std::shared_ptr<AssetraConfigItem>;

// What is installed for a case, beside its latest record.
enum class Local {
  kNone,
  kFolder,          // the unpacked folder, checked by innerMd5
  kPackage,         // the package file itself, checked by md5
  kFilesGone,       // the record without any files
  kInnerMissing,    // the folder without its inner file
  kPackageDamaged,  // the package rewritten with other content
  kClosed,          // intact, but switched off
  kAppRange,        // intact, but for application versions 3.0 to 4.0
  kLockedOlder,     // an older version locked, the latest one intact
};

struct Case {
  const char* id;
  std::optional<int> remote;
  Local local;
  int localVersion;
  AssetraLocalResStatus expected;
};

const Case kCases[] = {
    {"nothing", std::nullopt, Local::kNone, 0, AssetraLocalResStatusNone},
    {"remote-only", 1, Local::kNone, 0, AssetraLocalResStatusRemoteOnly},
    {"outdated", 4, Local::kFilesGone, 3, AssetraLocalResStatusOutdated},
    {"latest-folder", 4, Local::kFolder, 4, AssetraLocalResStatusLatestAvailable},
    {"latest-package", 4, Local::kPackage, 4, AssetraLocalResStatusLatestAvailable},
    {"inner-missing", 4, Local::kInnerMissing, 4, AssetraLocalResStatusFileInvalid},
    {"files-gone", 4, Local::kFilesGone, 4, AssetraLocalResStatusFileInvalid},
    {"package-damaged", 4, Local::kPackageDamaged, 4, AssetraLocalResStatusFileInvalid},
    {"closed", 4, Local::kClosed, 4, AssetraLocalResStatusConfigInvalid},
    {"app-range", 4, Local::kAppRange, 4, AssetraLocalResStatusConfigInvalid},
    {"local-higher", 4, Local::kFolder, 5, AssetraLocalResStatusLocalAvailable},
    {"local-only", std::nullopt, Local::kFolder, 2, AssetraLocalResStatusLocalAvailable},
    {"local-only-gone", std::nullopt, Local::kFilesGone, 2, AssetraLocalResStatusFileInvalid},
    {"locked-older", 4, Local::kLockedOlder, 4, AssetraLocalResStatusLatestAvailable},
    // Signed versions: a negative local version is below the remote one.
    {"negative", 0, Local::kFolder, -1, AssetraLocalResStatusOutdated},
};

// Every lock file under the folder.
std::vector<std::string> LockFiles(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().extension() == ".lock") found.push_back(entry.path().string());
  }
  return found;
}

class StatusCheckerTest : public ::testing::Test {
 protected:
  StatusCheckerTest()
      : env_([](AssetraParam& param) { param.isMultiProcess = true; }),
        checker_(std::make_unique<AssetraLocalResStatusChecker>(
            env_.param(), env_.appInfo(), env_.localResManager(), env_.fetchManager())) {}
  void TearDown() override { multi_process_lock_internal::resetRetryForTesting(); }

  // Installs each case's local side and gives the service its remote
  // records, then pulls them all.
  void Prepare() {
    std::vector<Config> remote;
    for (const Case& c : kCases) {
      if (c.remote) remote.push_back(env_.local().Record(c.id, *c.remote));
      if (c.local != Local::kNone) Install(c);
    }
    env_.PublishAndPull(remote);
  }

  void Install(const Case& c) {
    auto& local = env_.local();
    if (c.local == Local::kLockedOlder) {
      Config older = local.Record(c.id, c.localVersion - 1);
      local.Install(older);
      env_.localResManager()->updateLocalConfig(older, "", AssetraLoadMode::Update);
      ASSERT_NE(env_.localResManager()->localResWithId(c.id, "", AssetraLoadMode::Lock, true),
                nullptr);
    }
    Config config = local.Record(c.id, c.localVersion);
    if (c.local == Local::kClosed) config->close = 1;
    if (c.local == Local::kAppRange) {
      config->appMinVer = "3.0";
      config->appMaxVer = "4.0";
    }
    local.Install(config);
    switch (c.local) {
      case Local::kPackage:
      case Local::kPackageDamaged:
        config->relativeLocalPath = config->sourceRelativeLocalPath;
        if (c.local == Local::kPackageDamaged) {
          ka::testing::WriteFile(config->getSourceLocalPath(), "not the package");
        }
        break;
      case Local::kFilesGone:
        fs::remove_all(config->getLocalPath());
        fs::remove(config->getSourceLocalPath());
        break;
      case Local::kInnerMissing:
        fs::remove(config->getLocalPath() + "/a.txt");
        break;
      default:
        break;
    }
    env_.localResManager()->updateLocalConfig(config, "", AssetraLoadMode::Update);
  }

  ResourceServiceEnvironment env_;
  std::unique_ptr<AssetraLocalResStatusChecker> checker_;
};

TEST_F(StatusCheckerTest, AnswersEveryRowOfTheTableWithoutChangingAnything) {
  Prepare();
  const auto listener = std::make_shared<RefreshRecorder>();
  env_.localResManager()->addResRefreshListener(listener);
  const std::string root = env_.local().appRoot();
  const std::vector<std::string> lockFiles = LockFiles(root);
  const auto store = env_.local().stores().Store(env_.appInfo()->identifier());
  ASSERT_NE(store, nullptr);
  const int writes = store->WriteCount();
  const size_t requests = env_.service().Requests().size();

  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(checker_->resStatusWithId(c.id), c.expected);
    EXPECT_EQ(checker_->resStatusWithId(c.id), c.expected) << "asked again";
  }

  EXPECT_EQ(env_.service().Requests().size(), requests) << "no request";
  EXPECT_EQ(store->WriteCount(), writes) << "no record written";
  EXPECT_EQ(listener->firstLoaded() + listener->refreshed(), 0) << "no refresh notification";
  EXPECT_EQ(LockFiles(root), lockFiles) << "no lock file";
  // The refused copies and their records stay as they were.
  for (const char* id : {"inner-missing", "package-damaged", "closed"}) {
    SCOPED_TRACE(id);
    const Config kept = env_.localResManager()->localConfigWithId(id, "", AssetraLoadMode::Update);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->version, 4);
    EXPECT_TRUE(fs::exists(kept->getLocalPath()));
    EXPECT_TRUE(fs::exists(kept->getSourceLocalPath()));
  }
  const Config locked = env_.localResManager()->localConfigWithId("locked-older", "",
                                                                  AssetraLoadMode::Lock);
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(locked->version, 3) << "the lock stays";
}

TEST_F(StatusCheckerTest, DoesNotWaitForAPackageLockAnotherProcessHolds) {
  Prepare();
  const Config config =
      env_.localResManager()->localConfigWithId("latest-package", "", AssetraLoadMode::Update);
  ASSERT_NE(config, nullptr);
  ka::testing::LockFileHolder holder(config->getSourceLocalPath() + ".lock");
  ASSERT_EQ(holder.Ask("lock"), "locked");
  // A query that waited for the lock would not end while it is held.
  multi_process_lock_internal::setRetryForTesting(1000000, std::chrono::milliseconds(5));

  ka::testing::EventCounter done;
  AssetraLocalResStatus status = AssetraLocalResStatusNotReady;
  std::thread query([&] {
    status = checker_->resStatusWithId("latest-package");
    done.Add();
  });
  const bool ended = done.WaitFor(1);
  EXPECT_TRUE(ended) << "answered while the lock is held";
  EXPECT_EQ(holder.Ask("unlock"), "unlocked");
  query.join();
  EXPECT_EQ(status, AssetraLocalResStatusLatestAvailable);
}

TEST(StatusCheckerConstructionTest, NeedsAllFourCollaborators) {
  ResourceServiceEnvironment env;
  EXPECT_THROW(AssetraLocalResStatusChecker(nullptr, env.appInfo(), env.localResManager(),
                                            env.fetchManager()),
               std::invalid_argument);
  EXPECT_THROW(AssetraLocalResStatusChecker(env.param(), env.appInfo(), env.localResManager(),
                                            nullptr),
               std::invalid_argument);
  EXPECT_EQ(AssetraLocalResStatusChecker(env.param(), env.appInfo(), env.localResManager(),
                                         env.fetchManager())
                .resStatusWithId("anything"),
            AssetraLocalResStatusNone);
}

}  // namespace
