// Two host processes (assetra_e2e_peer, started with fork+exec) on one
// resource root and one key-value root, the multi-process switch on, the
// local configuration service holding the records and serving the
// packages. A load that waits for the other process's download, a record
// that reaches the other process through the change counter, which
// process cleans at start and what it leaves, a process killed in the
// middle of a download, and a lock held by a third program.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "assetra/core/model/assetra_config_item.h"
#include "tests/assetra/core/load_manager/resource_service_fixture.h"
#include "tests/assetra/e2e/host_process.h"
#include "tests/support/eventually.h"
#include "tests/support/lock_file_holder.h"
#include "tests/support/shared_counter_block.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using assetra::testing::EntriesContaining;
using assetra::testing::HostProcess;
using assetra::testing::HostProcessOptions;
using assetra::testing::PeerLoad;
using assetra::testing::ResourceService;

// Fixture for tests that run several host processes against one resource root, one configuration
// service and one change counter. The processes are locals of each test, so they are destroyed
// before these shared members. The tests steer them by text commands and replies: a load told to
// stop at a step answers "held" and goes on after "release", which fixes the interleaving without
// sleeps.
class TwoProcessTest : public ::testing::Test {
 protected:
  // A process on the shared roots; `main` may clean at start.
  HostProcessOptions Options(const std::string& device, bool main = false) {
    // Every process gets the same service, root and counter; the device name is what tells their
    // pulls apart at the service.
    HostProcessOptions options;
    options.service = resources_.service().BaseUrl();
    options.root = root_.path();
    options.device = device;
    options.counter = counter_.name();
    options.multiProcess = true;
    options.mainProcess = main;
    return options;
  }
  // Pulls the service answered for one process.
  int PullsOf(const std::string& device) {
    int pulls = 0;
    for (const Json::Value& request : resources_.service().Requests()) {
      // A request that is not a pull gives null values down this chain and so an empty string,
      // which matches none of the device names used here.
      if (request["pull"]["pullParams"]["properties"]["lumid"].asString() == device) ++pulls;
    }
    return pulls;
  }
  // Asks until the process's latest record of the id has the version.
  static bool LatestBecomes(HostProcess& host, const std::string& id, int version) {
    // For id r1 and version 2 the awaited reply is "latest r1 2".
    const std::string expected = "latest " + id + " " + std::to_string(version);
    return ka::testing::Eventually(
        [&] {
          // Each attempt asks again, because a reply gives just the version known at that moment.
          // The space after the id keeps a reply for r10 from being taken for r1.
          host.Send("latest " + id);
          return host.Await("latest " + id + " ") == expected;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(50));
  }

  ka::testing::TempDir root_;
  ResourceService resources_;
  ka::testing::SharedCounterBlock counter_;
};

TEST_F(TwoProcessTest, BothLoadANewResourceWithOneGetOneWaitingOnTheLock) {
  const auto record = resources_.Package("r1", 1);
  resources_.Publish({record});
  HostProcess a(Options("device-a"));
  HostProcess b(Options("device-b"));
  const std::string lock = a.appRoot() + "/r1_1.zip.lock";

  // A stops where its download begins, holding no lock; B's transfer then
  // holds the package's lock while A goes on and has to wait for it.
  a.Send("load a r1 start");
  // A has to be past the start of its load before B begins; otherwise B's install could answer A
  // at once and the lock would not be contended.
  ASSERT_FALSE(a.Await("held a").empty());
  b.Send("load b r1 transfer");
  ASSERT_FALSE(b.Await("held b").empty());
  a.Send("release a");
  ASSERT_TRUE(a.WaitUntilOpen(lock)) << "A does not wait on the package's lock";
  // The one GET so far is B's, whose transfer is held; A has reached the lock without asking for
  // the package.
  EXPECT_EQ(resources_.FileGets("r1_1.zip"), 1);
  // B has to be released before A's result is awaited, since A cannot finish while B holds the
  // lock.
  b.Send("release b");

  const PeerLoad loadB = b.AwaitLoad("b");
  const PeerLoad loadA = a.AwaitLoad("a");
  ASSERT_TRUE(loadB.success) << loadB.code;
  ASSERT_TRUE(loadA.success) << loadA.code;
  EXPECT_EQ(loadA.version, 1);
  EXPECT_EQ(loadA.md5, record->md5);
  EXPECT_EQ(loadA.localPath, a.appRoot() + "/r1_1");
  EXPECT_EQ(loadB.version, loadA.version);
  EXPECT_EQ(loadB.md5, loadA.md5);
  EXPECT_EQ(loadB.localPath, loadA.localPath);
  EXPECT_EQ(ka::testing::ReadFile(loadA.localPath + "/a.txt"), "content");
  EXPECT_EQ(resources_.FileGets("r1_1.zip"), 1) << "A downloaded what B had just installed";
  EXPECT_EQ(a.Quit(), 0);
  EXPECT_EQ(b.Quit(), 0);
}

// The same without holds, for several resources at once: however the two
// processes' steps interleave, each package is fetched once.
TEST_F(TwoProcessTest, BothLoadingSeveralNewResourcesFetchEachPackageOnce) {
  constexpr int kResources = 8;
  std::vector<std::shared_ptr<AssetraConfigItem>> records;
  for (int i = 0; i < kResources; ++i) {
    // Each package's text is its own id, so the file check below also catches a package installed
    // under the wrong id.
    records.push_back(resources_.Package("m" + std::to_string(i), 1, "m" + std::to_string(i)));
  }
  resources_.Publish(records);
  HostProcess a(Options("device-a"));
  HostProcess b(Options("device-b"));
  for (int i = 0; i < kResources; ++i) {
    const std::string id = "m" + std::to_string(i);
    // The id serves as the load's name too. All loads are sent to both processes before any result
    // is awaited, so that they can overlap.
    a.Send("load " + id + " " + id);
    b.Send("load " + id + " " + id);
  }
  for (int i = 0; i < kResources; ++i) {
    const std::string id = "m" + std::to_string(i);
    const PeerLoad loadA = a.AwaitLoad(id);
    const PeerLoad loadB = b.AwaitLoad(id);
    ASSERT_TRUE(loadA.success) << id << " " << loadA.code;
    ASSERT_TRUE(loadB.success) << id << " " << loadB.code;
    EXPECT_EQ(loadA.localPath, loadB.localPath) << id;
    EXPECT_EQ(loadA.md5, loadB.md5) << id;
    EXPECT_EQ(ka::testing::ReadFile(loadA.localPath + "/a.txt"), id) << id;
    EXPECT_EQ(resources_.FileGets(id + "_1.zip"), 1) << id;
  }
  EXPECT_EQ(a.Quit(), 0);
  EXPECT_EQ(b.Quit(), 0);
}

TEST_F(TwoProcessTest, AnInstallReachesTheOtherProcessThroughTheChangeCounter) {
  HostProcess a(Options("device-a"));
  HostProcess b(Options("device-b"));
  // Published after both processes have started, so neither can have read the record at its start.
  resources_.Publish({resources_.Package("r1", 1, "first")});
  a.Send("load a1 r1");
  ASSERT_TRUE(a.AwaitLoad("a1").success);
  EXPECT_TRUE(LatestBecomes(b, "r1", 1));

  resources_.Publish({resources_.Package("r1", 2, "second")});
  // Publishing changes the service alone. A pulls so that its latest load works from the version 2
  // record.
  a.Send("pull");
  ASSERT_FALSE(a.Await("pulled").empty());
  a.Send("latest-load a2 r1");
  const PeerLoad bumped = a.AwaitLoad("a2");
  ASSERT_TRUE(bumped.success) << bumped.code;
  EXPECT_EQ(bumped.version, 2);
  EXPECT_TRUE(LatestBecomes(b, "r1", 2));
  // B was sent nothing but "latest" queries, so with no pull of its own both versions must have
  // reached it through what A stored.
  EXPECT_EQ(PullsOf("device-b"), 0) << "B asked the service itself";
  EXPECT_EQ(resources_.FileGets("r1_2.zip"), 1);
  EXPECT_EQ(a.Quit(), 0);
  EXPECT_EQ(b.Quit(), 0);
}

TEST_F(TwoProcessTest, OnlyTheMainProcessCleansAndItLeavesWhatAnotherHolds) {
  const auto version2 = resources_.Package("r1", 2);
  const auto other = resources_.Package("s1", 1);
  std::string root;
  {
    // A ends with this block, so no running process has loaded version 1 of r1 when the main
    // process starts later.
    HostProcess a(Options("device-a"));
    root = a.appRoot();
    resources_.Publish({resources_.Package("r1", 1)});
    a.Send("load a1 r1");
    ASSERT_TRUE(a.AwaitLoad("a1").success);
    resources_.Publish({version2, other});
    a.Send("pull");
    ASSERT_FALSE(a.Await("pulled").empty());
    a.Send("latest-load a2 r1");
    ASSERT_TRUE(a.AwaitLoad("a2").success);
    EXPECT_EQ(a.Quit(), 0);
  }
  const std::vector<std::string> stale = {root + "/r1_1", root + "/r1_1.zip",
                                          root + "/r1_1.zip.lock"};
  const std::vector<std::string> current = {root + "/r1_2", root + "/r1_2.zip",
                                            root + "/r1_2.zip.lock"};
  // The old entries must exist now, or their absence after the main start would prove nothing.
  for (const std::string& path : stale) ASSERT_TRUE(fs::exists(path)) << path;

  HostProcess b(Options("device-b"));
  for (const std::string& path : stale) EXPECT_TRUE(fs::exists(path)) << "B cleaned " << path;
  b.Send("load b s1 transfer");
  ASSERT_FALSE(b.Await("held b").empty());
  const std::string lock = root + "/s1_1.zip.lock";
  ASSERT_TRUE(b.HasOpen(lock));
  // Taken while B's transfer is held, so the list includes its partial file; the same list is
  // compared after the main process has started.
  const std::vector<std::string> held = EntriesContaining(root, "s1_1");
  ASSERT_FALSE(EntriesContaining(root, "s1_1.zip.part-").empty()) << "no transfer under way";

  HostProcess restarted(Options("device-a", true));
  for (const std::string& path : stale) EXPECT_FALSE(fs::exists(path)) << path;
  for (const std::string& path : current) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_EQ(EntriesContaining(root, "s1_1"), held) << "B's download lost files";
  // If the lock file were unlinked, another process could create a new one at the same path and
  // lock it while B still held the old one.
  EXPECT_TRUE(b.HasOpen(lock)) << "the held lock file was unlinked";

  b.Send("release b");
  const PeerLoad loaded = b.AwaitLoad("b");
  EXPECT_TRUE(loaded.success) << loaded.code;
  EXPECT_EQ(ka::testing::ReadFile(root + "/s1_1/a.txt"), "content");
  EXPECT_EQ(b.Quit(), 0);
  EXPECT_EQ(restarted.Quit(), 0);
}

TEST_F(TwoProcessTest, AKilledDownloadFreesItsLockAndItsLeftoverGoesAtTheNextMainStart) {
  resources_.Publish({resources_.Package("t1", 1)});
  std::string root;
  std::vector<std::string> leftovers;
  {
    HostProcess b(Options("device-b"));
    root = b.appRoot();
    b.Send("load b t1 transfer");
    ASSERT_FALSE(b.Await("held b").empty());
    // The names are kept outside the block because the process is gone when they are checked.
    leftovers = EntriesContaining(root, "t1_1.zip.part-");
    ASSERT_EQ(leftovers.size(), 1u);
    // An exit by signal is reported as 128 plus its number, here 128 + 9 = 137. SIGKILL cannot be
    // caught, so B gets no chance to remove its partial file.
    EXPECT_EQ(b.Kill(), 128 + SIGKILL);
  }
  const std::string leftover = root + "/" + leftovers[0];
  ASSERT_TRUE(fs::exists(leftover));
  {
    ka::testing::LockFileHolder holder(root + "/t1_1.zip.lock");
    EXPECT_EQ(holder.Ask("lock"), "locked") << "the killed process's lock is still held";
    // Unlocked before A starts, or A's load would wait on this holder.
    EXPECT_EQ(holder.Ask("unlock"), "unlocked");
  }

  HostProcess a(Options("device-a"));
  a.Send("load a t1");
  const PeerLoad loaded = a.AwaitLoad("a");
  ASSERT_TRUE(loaded.success) << loaded.code;
  // One GET from the killed process and one from A: the partial file did not count as a package.
  EXPECT_EQ(resources_.FileGets("t1_1.zip"), 2);
  EXPECT_TRUE(fs::exists(leftover)) << "only a main process cleans at start";
  EXPECT_EQ(a.Quit(), 0);

  HostProcess restarted(Options("device-a", true));
  // The main start removes the partial file yet keeps the installed folder and its package, as the
  // next checks show.
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(ka::testing::ReadFile(loaded.localPath + "/a.txt"), "content");
  EXPECT_TRUE(fs::is_regular_file(root + "/t1_1.zip"));
  EXPECT_EQ(restarted.Quit(), 0);
}

TEST_F(TwoProcessTest, AnotherProgramsLockMakesALoadWaitUntilItIsReleased) {
  resources_.Publish({resources_.Package("u1", 1)});
  HostProcess a(Options("device-a"));
  const std::string lock = a.appRoot() + "/u1_1.zip.lock";
  ka::testing::LockFileHolder holder(lock);
  // The lock is taken before the load is sent, so the load cannot get to it first.
  ASSERT_EQ(holder.Ask("lock"), "locked");

  a.Send("load a u1");
  ASSERT_TRUE(a.WaitUntilOpen(lock)) << "the load does not try the lock";
  // No GET while the lock is held elsewhere: the lock comes before the download.
  EXPECT_EQ(resources_.FileGets("u1_1.zip"), 0);
  // An empty answer means that no completion arrived within the short wait. It is asked after A
  // has opened the lock file, so a load that is merely slow to start does not pass for a waiting
  // one.
  EXPECT_TRUE(a.Await("done a ", 200).empty()) << "the load did not wait";
  EXPECT_EQ(holder.Ask("unlock"), "unlocked");

  const PeerLoad loaded = a.AwaitLoad("a");
  EXPECT_TRUE(loaded.success) << loaded.code;
  EXPECT_EQ(resources_.FileGets("u1_1.zip"), 1);
  EXPECT_EQ(a.Quit(), 0);
}

}  // namespace
