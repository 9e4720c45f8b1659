// The local resource manager over real files in a temporary resource root
// and Tessel stores: which record each load mode may use, validation
// under the package's lock file, locking, deletes that stay inside the
// app root, refresh notifications and the storage paths of a record.
#include "assetra/core/local/assetra_local_res_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/cache/assetra_task_config_cache.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/util/assetra_multi_process_file_operate_synchronizer.h"
#include "tests/assetra/core/instance_calls.h"
#include "tests/assetra/core/local/local_res_fixture.h"
#include "tests/support/assetra_mocks.h"
#include "tests/support/event_counter.h"
#include "tests/support/lock_file_holder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using assetra::testing::LocalResEnvironment;
using assetra::testing::RefreshRecorder;
using ::testing::_;
using ::testing::Return;
using Config = std::shared_ptr<AssetraConfigItem>;

constexpr AssetraLoadMode kLock = AssetraLoadMode::Lock;
constexpr AssetraLoadMode kUpdate = AssetraLoadMode::Update;
constexpr AssetraLoadMode kTask = AssetraLoadMode::Task;
// The lock and unlock lines are matched by this start, so a count covers every version; a test
// that needs one version appends it, as in "3_taskId=".
constexpr char kLocked[] = "资源已锁定, appId=app1_target=app_env=test:id=r_version=";
constexpr char kUnlocked[] = "资源已解锁, appId=app1_target=app_env=test:id=r_version=";
constexpr char kSkipped[] = "skip removing a path outside the app root:";

// Null becomes -1, so a lookup that found nothing fails as a plain number mismatch (-1 against 3)
// instead of dereferencing null.
int Version(const Config& config) { return config ? config->version : -1; }

// A manager over the environment with records installed as real files.
class ManagerTest : public ::testing::Test {
 protected:
  // `adjust` goes to the environment and not to the manager: the parameters must be final before
  // the manager is built from them.
  explicit ManagerTest(const std::function<void(AssetraParam&)>& adjust = nullptr)
      : env_(adjust), manager_(std::make_unique<AssetraLocalResManager>(env_.param(), env_.appInfo())) {}

  // An installed record stored as the latest one.
  Config InstallLatest(int version) {
    // The files are put in place before the record is stored, so the manager does not hold a
    // latest record whose files are absent. A later call with another version replaces the latest
    // entry but leaves the older version's files, which a locked record may still need.
    Config config = env_.Record("r", version);
    env_.Install(config);
    manager_->updateLocalConfig(config, "", kUpdate);
    return config;
  }
  // A separate cache over the same app info and storage factory, so a test can count the task
  // entries without asking the manager.
  std::shared_ptr<AssetraTaskConfigCache> TaskStore() {
    return std::make_shared<AssetraTaskConfigCache>(env_.appInfo(), env_.storageFactory());
  }

  // Declared before the manager, because members are built in this order and destroyed in reverse:
  // the manager is made from the environment and goes first.
  LocalResEnvironment env_;
  std::unique_ptr<AssetraLocalResManager> manager_;
};

// Two versions tell the lock from the latest entry: 3 is locked by the first Lock lookup, then 4
// is stored. Lock mode must go on answering 3 until the unlock, after which the next Lock lookup
// picks up 4 and locks that in turn.
TEST_F(ManagerTest, LockModeKeepsTheLockedRecordUntilUnlocked) {
  InstallLatest(3);
  env_.log().Clear();
  EXPECT_EQ(Version(manager_->localResWithId("r", "", kLock, true)), 3);
  EXPECT_EQ(env_.log().Count(kLocked), 1);
  EXPECT_TRUE(env_.log().Contains(std::string(kLocked) + "3_taskId="));
  // Storing 4 must neither move the lock nor remove version 3's files, or the digest-checked Lock
  // lookup below could not return 3.
  InstallLatest(4);

  // The locked record stays in use; other modes see the latest one and
  // neither read nor set the lock.
  EXPECT_EQ(Version(manager_->localResWithId("r", "", kLock, true)), 3);
  for (AssetraLoadMode mode : {AssetraLoadMode::Update, AssetraLoadMode::RealTimeUpdate,
                               AssetraLoadMode::FetchConfig, AssetraLoadMode::Preload}) {
    EXPECT_EQ(Version(manager_->localResWithId("r", "", mode, true)), 4) << mode.name();
  }
  // The count spans two Lock lookups and four in other modes, so the line is written when a lock
  // is set, not when a locked record is found again.
  EXPECT_EQ(env_.log().Count(kLocked), 1) << "locked once";

  manager_->unLockWithId("r");
  EXPECT_EQ(env_.log().Count(std::string(kUnlocked) + "3_taskId="), 1);
  EXPECT_EQ(Version(manager_->localResWithId("r", "", kLock, true)), 4);
  EXPECT_EQ(env_.log().Count(std::string(kLocked) + "4_taskId="), 1);

  // An id without records has nothing to lock or unlock, so neither call may log. The text
  // searched for is the common start of both messages.
  env_.log().Clear();
  manager_->unLockWithId("other");
  manager_->lockWithId("other");
  EXPECT_FALSE(env_.log().Contains("资源已"));
}

TEST_F(ManagerTest, TaskModeReadsOnlyTheTaskRecord) {
  // Latest is 3 and the task's record is 5, so the version returned tells which entry answered.
  InstallLatest(3);
  Config task = env_.Record("r", 5);
  env_.Install(task);
  manager_->updateLocalConfig(task, "task-1", kTask);
  EXPECT_EQ(manager_->localResWithId("r", "task-2", kTask, true), nullptr)
      << "no fallback to the latest record";
  EXPECT_EQ(Version(manager_->localResWithId("r", "task-1", kTask, true)), 5);
  // Storing under a task id must leave the latest entry alone; if both shared a slot, this would
  // read 5.
  EXPECT_EQ(Version(manager_->localConfigWithId("r", "", kUpdate)), 3);
  EXPECT_EQ(env_.log().Count(kLocked), 0);
}

// One version is held in three entries (latest, task-1, locked), and only its unpacked folder is
// removed by hand. The failed lookup itself must drop all three entries and also the package,
// which was still intact.
TEST_F(ManagerTest, MissingFilesDeleteThatVersionEverywhere) {
  Config latest = InstallLatest(3);
  manager_->updateLocalConfig(latest, "task-1", kTask);
  ASSERT_NE(manager_->localResWithId("r", "", kLock, true), nullptr);  // locks it
  fs::remove_all(latest->getLocalPath());

  EXPECT_EQ(manager_->localResWithId("r", "", kLock, true), nullptr);
  EXPECT_EQ(manager_->localConfigWithId("r", "", kLock), nullptr) << "locked and latest gone";
  EXPECT_EQ(manager_->localConfigWithId("r", "task-1", kTask), nullptr) << "task entry gone";
  EXPECT_FALSE(fs::exists(latest->getSourceLocalPath())) << "the package went too";
  // Asked again with nothing left, the lookup must still answer null: no entry may come back from
  // a cached copy.
  EXPECT_EQ(manager_->localResWithId("r", "", kLock, true), nullptr);
  // Reads the underlying store directly, so an entry dropped only from the manager's memory would
  // be noticed.
  EXPECT_EQ(env_.stores().Store("app1_app_test")->Text("r"), "") << "the store forgot it";
  EXPECT_EQ(TaskStore()->allStoredConfigs().size(), 0u);
}

// Three outcomes are kept apart: a refused record keeps its entry and files, a damaged copy is
// removed only by a lookup that checks digests, and a missing folder is cleaned up even without
// that check.
TEST_F(ManagerTest, RefusedCopiesStayAndDamageCountsOnlyWithDigests) {
  const struct {
    const char* name;
    std::function<void(AssetraConfigItem&)> change;
  } refusals[] = {
      {"switched off", [](AssetraConfigItem& c) { c.close = 1; }},
      {"application version out of range", [](AssetraConfigItem& c) { c.appMinVer = "9.0"; }},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    // Works on a copy, so the change reaches the manager through updateLocalConfig and not through
    // an object it may already share.
    Config config = std::make_shared<AssetraConfigItem>(*InstallLatest(3));
    refusal.change(*config);
    manager_->updateLocalConfig(config, "", kUpdate);
    EXPECT_EQ(manager_->localResWithId("r", "", kUpdate, true), nullptr);
    // Refused with the digest check off as well: the switch and the version range do not depend on
    // that flag.
    EXPECT_EQ(manager_->localResWithId("r", "", kUpdate, false), nullptr);
    // localConfigWithId hands out the stored record without judging it, so 3 is still visible
    // although both lookups above returned null.
    EXPECT_EQ(Version(manager_->localConfigWithId("r", "", kUpdate)), 3) << "the entry stays";
    EXPECT_TRUE(fs::exists(config->getLocalPath()));
    EXPECT_TRUE(fs::exists(config->getSourceLocalPath()));
  }

  Config damaged = InstallLatest(4);
  // Only the inner file's content changes. The folder still exists, so nothing but its digest can
  // reveal the damage.
  ka::testing::WriteFile(damaged->getLocalPath() + "/a.txt", "damaged");
  EXPECT_EQ(Version(manager_->localResWithId("r", "", kUpdate, false)), 4)
      << "without digests a damaged copy is used";
  // Has to follow the lookup without digests, since this one deletes the copy that the other still
  // accepts.
  EXPECT_EQ(manager_->localResWithId("r", "", kUpdate, true), nullptr);
  EXPECT_FALSE(fs::exists(damaged->getLocalPath()));

  Config missing = InstallLatest(5);
  fs::remove_all(missing->getLocalPath());
  EXPECT_EQ(manager_->localResWithId("r", "", kUpdate, false), nullptr);
  EXPECT_EQ(manager_->localConfigWithId("r", "", kUpdate), nullptr);
  EXPECT_FALSE(fs::exists(missing->getSourceLocalPath()));
}

TEST_F(ManagerTest, DeletesByModelAndAll) {
  // A model without any stored entry still loses its two paths.
  Config loose = env_.Record("r", 7);
  // The files exist but updateLocalConfig is never called, so the delete has only the paths in the
  // model to go by.
  env_.Install(loose);
  manager_->deleteWithModel(loose);
  EXPECT_FALSE(fs::exists(loose->getLocalPath()));
  EXPECT_FALSE(fs::exists(loose->getSourceLocalPath()));

  // deleteWithId: every version's locked and latest entries, never the task entries.
  Config latest = InstallLatest(3);
  // Sets the lock from the latest entry directly, with no lookup before it.
  manager_->lockWithId("r");
  // Same id and version as the latest record, so both name the same files. After deleteWithId the
  // task entry still reads as 3, although the folder it points to is gone.
  Config task = env_.Record("r", 3);
  manager_->updateLocalConfig(task, "task-1", kTask);
  manager_->deleteWithId("r");
  EXPECT_EQ(manager_->localConfigWithId("r", "", kLock), nullptr);
  EXPECT_EQ(Version(manager_->localConfigWithId("r", "task-1", kTask)), 3);
  EXPECT_FALSE(fs::exists(latest->getLocalPath()));

  InstallLatest(4);
  manager_->lockWithId("r");
  manager_->deleteAll();
  EXPECT_EQ(manager_->localConfigWithId("r", "", kLock), nullptr);
  EXPECT_EQ(Version(manager_->localConfigWithId("r", "task-1", kTask)), 3) << "task entries stay";
  // Counted through a separate cache, to confirm that the surviving task entry is in storage too.
  EXPECT_EQ(TaskStore()->allStoredConfigs().size(), 1u);
  EXPECT_FALSE(fs::exists(env_.base() + "/res/assetra/app1/app/test")) << "the app root went";
}

// deleteAll works by groups: a package, its lock file and its unpacked folder go or stay together.
// r_8 is free and disappears; r_9 is locked, so all three of its entries stay, and with them the
// root.
TEST_F(ManagerTest, DeleteAllLeavesABusyGroupAndThenTheRoot) {
  const std::string root = env_.appRoot();
  for (const char* name : {"r_8.zip", "r_8.zip.lock", "r_9.zip", "r_9.zip.lock"}) {
    ka::testing::WriteFile(root + "/" + name, "x");
  }
  // Gives the busy group an unpacked folder as well, to show that the package's lock protects more
  // than the package.
  fs::create_directory(root + "/r_9");
  // Another holder works on r_9 (another object excludes this one as
  // another process would).
  MultiProcessFileOperateSynchronizer download("r", root + "/r_9.zip", true);
  // Must hold before deleteAll runs; otherwise r_9 would count as free and be removed too.
  ASSERT_TRUE(download.tryLockFileOperate());
  manager_->deleteAll();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(root)) {
    left.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"r_9", "r_9.zip", "r_9.zip.lock"}));
  // Released only after the listing, so the group was busy for the whole delete.
  download.unlockFileOperate();
}

// The check must judge where a path really leads, not how it is spelled: "root/.." and
// "root/link/file" both begin with the root's text but end outside it. Removing the link itself is
// allowed, since that touches an entry in the root and not its target.
TEST_F(ManagerTest, RemovesOnlyInsideTheAppRoot) {
  const std::string root = env_.appRoot();
  const std::string outside = env_.base() + "/outside";
  fs::create_directories(outside + "/keep");
  ka::testing::WriteFile(outside + "/file", "x");
  fs::create_directory_symlink(outside, root + "/link");
  // The row that removes the link comes last, because the row with a path under the link needs it
  // to exist.
  const struct {
    const char* name;
    std::string path;
    bool removed;
    std::string survivor;  // must still exist afterwards
  } cases[] = {
      {"a path outside the root", outside + "/file", false, outside + "/file"},
      {"the root's parent through ..", root + "/..", false, root},
      {"the root itself through ..", root + "/x/..", false, root},
      {"a path under a link that leads out", root + "/link/file", false, outside + "/file"},
      {"a relative path", "outside/file", false, outside + "/file"},
      {"an empty path", "", false, root},
      {"a link entry loses only the link", root + "/link", true, outside + "/keep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = std::make_shared<AssetraModel>();
    model->id = "m";
    // The field takes an absolute path here, used as it stands. The source path is left empty, so
    // each model also produces one skipped line for that.
    model->relativeLocalPath = c.path;
    env_.log().Clear();
    manager_->deleteWithModel(model);
    EXPECT_TRUE(fs::exists(c.survivor));
    // The local path's own line; the empty source path adds one more.
    EXPECT_EQ(env_.log().Count(kSkipped), c.removed ? 1 : 2) << env_.log().Text();
    if (!c.removed) {
      EXPECT_TRUE(env_.log().Contains(kSkipped + c.path));
    }
  }
  // symlink_status looks at the link entry itself without following it, so even a dangling link
  // would count as still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/link")));
  EXPECT_TRUE(fs::exists(outside + "/file"));
}

// With a downloadStorageProtocol in the parameters, the same deleteWithModel call removes a file
// outside the app root and logs no skip.
TEST(AssetraLocalResManagerTest, AnInjectedStorageRemovesWithoutTheRootCheck) {
  auto storage = std::make_shared<assetra::testing::MockDownloadStorage>();
  LocalResEnvironment env([&](AssetraParam& param) { param.depends.downloadStorageProtocol = storage; });
  AssetraLocalResManager manager(env.param(), env.appInfo());
  const std::string hostFile = env.base() + "/host/pkg";
  fs::create_directories(env.base() + "/host");
  ka::testing::WriteFile(hostFile, "x");
  auto model = std::make_shared<AssetraModel>();
  model->id = "m";
  model->relativeLocalPath = hostFile;
  manager.deleteWithModel(model);
  EXPECT_FALSE(fs::exists(hostFile));
  EXPECT_FALSE(env.log().Contains(kSkipped));
}

// The listener is added before the first store, so its text covers the whole sequence. Version 3
// is then locked, yet storing 4 is still announced: refresh events follow the latest entry, not
// the locked one.
TEST_F(ManagerTest, TellsRefreshListenersOfLookupsAndStores) {
  auto listener = std::make_shared<RefreshRecorder>();
  manager_->addResRefreshListener(listener);
  InstallLatest(3);
  EXPECT_EQ(listener->Events(), "first:r@3");
  manager_->localResWithId("r", "", kLock, true);
  EXPECT_EQ(listener->Events(), "first:r@3") << "unchanged: nothing";
  InstallLatest(4);
  EXPECT_EQ(listener->Events(), "first:r@3 refreshed:r@4");
  manager_->removeResRefreshListener(listener);
  // After removal, neither a store nor a lookup of the new version may reach the recorder, so the
  // text stays the same.
  InstallLatest(5);
  manager_->localResWithId("r", "", kUpdate, true);
  EXPECT_EQ(listener->Events(), "first:r@3 refreshed:r@4");
}

TEST_F(ManagerTest, TheConstructorCleansAndTheChecksUseTheValidator) {
  Config kept = InstallLatest(3);
  // No stored record names this package, while version 3 is the stored latest one; that difference
  // decides what the cleaning keeps.
  ka::testing::WriteFile(env_.appRoot() + "/r_2.zip", "stale");
  // A second manager over the same environment finds version 3 through the stored records. The
  // check follows at once, so the cleaning must be done when the constructor returns.
  manager_ = std::make_unique<AssetraLocalResManager>(env_.param(), env_.appInfo());
  EXPECT_FALSE(fs::exists(env_.appRoot() + "/r_2.zip"));
  EXPECT_TRUE(fs::exists(kept->getSourceLocalPath()));

  EXPECT_TRUE(manager_->isValidResFileWithModel(kept));
  EXPECT_TRUE(manager_->isValidResVersionWithConfig(kept));
  Config closed = std::make_shared<AssetraConfigItem>(*kept);
  closed->close = 1;  // the file check does not look at the switch
  EXPECT_TRUE(manager_->isValidResFileWithModel(closed));
  closed->appMaxVer = "1.0";
  EXPECT_FALSE(manager_->isValidResVersionWithConfig(closed));
  // Comes after the checks on the changed copy, which names the same folder and would fail from
  // here on.
  ka::testing::WriteFile(kept->getLocalPath() + "/a.txt", "damaged");
  EXPECT_FALSE(manager_->isValidResFileWithModel(kept));
  EXPECT_FALSE(manager_->isValidResFileWithModel(nullptr));
}

class MultiProcessManagerTest : public ManagerTest {
 protected:
  MultiProcessManagerTest()
      : ManagerTest([](AssetraParam& param) {
          param.isMultiProcess = true;
          param.allowColdLaunchClean = true;
        }) {}
  // The retry setting is global to the process, so without the reset the next test would inherit
  // it, for instance 100000 attempts.
  void TearDown() override { multi_process_lock_internal::resetRetryForTesting(); }
};

TEST_F(MultiProcessManagerTest, ValidationWaitsForThePackagesLockFile) {
  Config config = InstallLatest(3);
  // The lock file sits beside the package: r_3.zip is guarded by r_3.zip.lock.
  const std::string lockPath = config->getSourceLocalPath() + ".lock";
  ka::testing::LockFileHolder holder(lockPath);
  ASSERT_EQ(holder.Ask("lock"), "locked");

  // Held throughout: the lookup gives up after its attempts and goes on.
  multi_process_lock_internal::setRetryForTesting(2, std::chrono::milliseconds(1));
  EXPECT_EQ(Version(manager_->localResWithId("r", "", kUpdate, true)), 3);
  EXPECT_TRUE(env_.log().Contains("break for timeout sleepCount = 2"));

  // Released while the lookup waits: it takes the lock, then validates.
  multi_process_lock_internal::setRetryForTesting(100000, std::chrono::milliseconds(2));
  // Drops the lines of the first lookup; its "getLockChannel: r" would otherwise satisfy the wait
  // below before the thread has reached the lock.
  env_.log().Clear();
  ka::testing::EventCounter done;
  Config found;
  std::thread lookup([&] {
    found = manager_->localResWithId("r", "", kUpdate, true);
    done.Add();
  });
  ASSERT_TRUE(env_.log().WaitFor("getLockChannel: r"));
  EXPECT_EQ(done.Count(), 0) << "still waiting for the lock";
  ASSERT_EQ(holder.Ask("unlock"), "unlocked");
  ASSERT_TRUE(done.WaitFor(1));
  // Joined before `found` is read, since the other thread writes it.
  lookup.join();
  EXPECT_EQ(Version(found), 3);
  EXPECT_TRUE(env_.log().Contains("MultiProcFileOptLock Lock File Success ===== r"));
  // Let go afterwards: the other process can take it.
  EXPECT_EQ(holder.Ask("lock"), "locked");
}

TEST_F(MultiProcessManagerTest, ARecordWithoutAPackagePathTakesNoLock) {
  Config config = env_.Record("r", 3);
  env_.Install(config);
  // Cleared only after Install, so the unpacked folder is in place and can be validated although
  // the record no longer names a package.
  config->sourceRelativeLocalPath.clear();
  manager_->updateLocalConfig(config, "", kUpdate);
  env_.log().Clear();
  EXPECT_EQ(Version(manager_->localResWithId("r", "", kUpdate, true)), 3);
  EXPECT_FALSE(env_.log().Contains("getLockChannel")) << env_.log().Text();
  // An empty package path plus the suffix would give ".lock" in the working directory, so that
  // name must not appear.
  EXPECT_FALSE(fs::exists(".lock"));
}

// No operation in the loop may remove files, so afterwards each version's folder must still be
// there, however the calls interleave. The lookups skip the digest check, and the final delete
// shows that the entries can still be cleared.
TEST_F(ManagerTest, ConcurrentLookupsUpdatesAndDeletes) {
  std::vector<Config> versions;
  for (int version = 1; version <= 3; ++version) {
    Config config = env_.Record("r", version);
    env_.Install(config);
    versions.push_back(config);
  }
  manager_->updateLocalConfig(versions[0], "", kUpdate);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 60; ++i) {
        // The thread number shifts the cycle: at i = 0 the four threads take cases 0 to 3, at i =
        // 1 cases 1 to 4. Over 60 rounds each thread runs each case 12 times.
        switch ((t + i) % 5) {
          case 0:
            manager_->localResWithId("r", "", kLock, false);
            break;
          case 1:
            manager_->localResWithId("r", "", kUpdate, false);
            break;
          case 2:
            // The stored version goes down as well as up: thread 0 gets here at i = 2, 7, 12 and
            // stores versions 3, 2, 1.
            manager_->updateLocalConfig(versions[i % 3], "", kUpdate);
            break;
          case 3:
            manager_->unLockWithId("r");
            break;
          case 4:
            manager_->deleteWithIdAndVersion("r", 99);  // matches nothing: files stay
            break;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Config& config : versions) EXPECT_TRUE(fs::exists(config->getLocalPath()));
  manager_->deleteWithId("r");
  EXPECT_EQ(manager_->localConfigWithId("r", "", kLock), nullptr);
}

TEST(AssetraLocalResManagerTest, BuildsTheStoragePathsOfARecord) {
  LocalResEnvironment env;
  AssetraLocalResManager manager(env.param(), env.appInfo());
  auto config = env.Record("r", 3);
  // All four paths share the stem "<id>_<version>" under the app root; only the suffix differs,
  // and the folder has none.
  const std::string folder = env.appRoot() + "/r_3";
  EXPECT_EQ(manager.compFilePathWithConfig(config), folder + ".comp");
  EXPECT_EQ(manager.downloadFilePathWithConfig(config), folder + ".zip");
  EXPECT_EQ(manager.encryptedFilePathWithConfig(config), folder + ".resc");
  EXPECT_EQ(manager.resFolderPathWithConfig(config), folder);
  EXPECT_EQ(manager.compFilePathWithConfig(nullptr), "");
}

// The injected storage replaces the built-in path rules. Each expected call must come once with
// the record's id, tag, version and address; the first argument is left open.
TEST(AssetraLocalResManagerTest, AsksAnInjectedStorageWithTheRecordsTag) {
  auto storage = std::make_shared<assetra::testing::MockDownloadStorage>();
  LocalResEnvironment env([&](AssetraParam& param) { param.depends.downloadStorageProtocol = storage; });
  auto config = env.Record("r", 3);
  config->storageTag = "tag";
  EXPECT_CALL(*storage, downloadFilePath(_, "r", "tag", 3, config->downloadUrl))
      .WillOnce(Return("/host/pkg"));
  // resourceFolderPath answers for the encrypted file, while the folder's path comes from
  // versionFolderPath; the three distinct return values would expose a mix-up.
  EXPECT_CALL(*storage, resourceFolderPath(_, "r", "tag", 3, config->downloadUrl))
      .WillOnce(Return("/host/enc"));
  EXPECT_CALL(*storage, versionFolderPath(_, "r", "tag", 3, config->downloadUrl))
      .WillOnce(Return("/host/dir"));
  // Built after the expectations, so a path call made by the constructor would use up one of the
  // single answers and show up as a failure.
  AssetraLocalResManager manager(env.param(), env.appInfo());
  EXPECT_EQ(manager.downloadFilePathWithConfig(config), "/host/pkg");
  EXPECT_EQ(manager.encryptedFilePathWithConfig(config), "/host/enc");
  EXPECT_EQ(manager.resFolderPathWithConfig(config), "/host/dir");
}

}  // namespace
