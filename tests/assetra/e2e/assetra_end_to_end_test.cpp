// The resource client in one process as a host runs it: AssetraCenter
// with the default logger, key-value store, downloader and unzipper, the
// local configuration service holding the records and serving the
// packages (nginx for the slow one), temporary roots. Loads from the call
// to the installed files, what the service saw, the next start's clean,
// bad packages, cancel, many loads of one id, batch and scene loads, and
// a host process that ends while loads are in flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/assetra.h"
#include "assetra/core/assetra_center.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_model.h"
#include "assetra/core/model/assetra_param.h"
#include "tests/assetra/core/instance_calls.h"
#include "tests/assetra/core/load_manager/resource_service_fixture.h"
#include "tests/assetra/e2e/e2e_host.h"
#include "tests/assetra/e2e/host_process.h"
#include "tests/support/config_service.h"
#include "tests/support/eventually.h"
#include "tests/support/nginx_server.h"
#include "tests/support/process.h"
#include "tests/support/shared_counter_block.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using assetra::testing::CountingRefreshListener;
using assetra::testing::EntriesContaining;
using assetra::testing::HostParam;
using assetra::testing::InstanceCalls;
using assetra::testing::PackageFiles;
using assetra::testing::ResourceService;
using ka::testing::RandomBytes;
using ModelPtr = std::shared_ptr<AssetraModel>;

constexpr int kChecksumFailed = 2006;
constexpr int kTransferFailed = 2002;

// Every entry below `root` except the `skipped` subtree, by full path:
// a file's bytes, "<dir>" for a folder.
std::map<std::string, std::string> Listing(const std::string& root,
                                           const std::string& skipped = "") {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string path = it->path().string();
    if (!skipped.empty() && path == skipped) {
      it.disable_recursion_pending();
      continue;
    }
    entries[path] = it->is_directory() ? "<dir>" : ka::testing::ReadFile(path);
  }
  return entries;
}

// Entries written with exactly these names (python3 zipfile), no checks.
constexpr char kRawZip[] = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    for pair in sys.argv[2:]:
        name, text = pair.split("=", 1)
        archive.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6)), text)
)";

class AssetraEndToEndTest : public ::testing::Test {
 protected:
  AssetraEndToEndTest() { Start(); }
  ~AssetraEndToEndTest() override {
    AssetraCenter::sharedInstance()->destorySDK();
    EXPECT_TRUE(ka::testing::WaitForNetworkIdle()) << "network or download threads left behind";
  }

  // As a host starts: initSDK, then the identity's instance (whose local
  // resources clean the app root).
  void Start() {
    assetra::testing::HostSettings settings;
    settings.root = dir_.path();
    settings.deviceId = "device-e2e";
    param_ = HostParam(settings, "host");
    AssetraCenter::sharedInstance()->initSDK(param_);
    instance_ = AssetraCenter::sharedInstance()->assetraWithAppId(
        assetra::testing::kHostAppId, assetra::testing::kHostAppKey, assetra::testing::kHostEnv);
    ASSERT_NE(instance_, nullptr);
  }
  // As a host that ends and starts again.
  void Restart() {
    AssetraCenter::sharedInstance()->destorySDK();
    ASSERT_TRUE(ka::testing::WaitForNetworkIdle());
    instance_.reset();
    Start();
  }
  std::string AppRoot() const { return assetra::testing::HostAppRoot(param_); }

  // Runs one single load to its end; its outcome.
  InstanceCalls::Outcome Run(const std::function<void(AssetraLoadCompletionCallback)>& load) {
    const std::string name = "run " + std::to_string(++runs_);
    load(calls_.Load(name));
    EXPECT_TRUE(calls_.WaitForCompletion(name)) << name << " did not complete";
    const std::vector<InstanceCalls::Outcome> outcomes = calls_.Outcomes(name);
    EXPECT_EQ(outcomes.size(), 1u) << name;
    return outcomes.empty() ? InstanceCalls::Outcome() : outcomes.front();
  }
  // A full pull of the instance's configuration client, waited for.
  void Pull() {
    instance_->updateAllConfigsWithCompleted(calls_.Models("pull"));
    ASSERT_TRUE(calls_.WaitForCompletion("pull"));
  }
  // Pull requests the service answered.
  int Pulls() {
    int pulls = 0;
    for (const Json::Value& request : resources_.service().Requests()) {
      if (request.isMember("pull")) ++pulls;
    }
    return pulls;
  }

  ka::testing::TempDir dir_;
  ResourceService resources_;
  std::shared_ptr<AssetraParam> param_;
  std::shared_ptr<Assetra> instance_;
  InstanceCalls calls_;
  int runs_ = 0;
};

TEST_F(AssetraEndToEndTest, AFirstLoadInstallsThePackageAndTheNextIsAnsweredLocally) {
  const PackageFiles files = {{"a.txt", "alpha"},
                              {"data/blob.bin", RandomBytes(2 << 20, 1)},
                              {"data/deep/c.json", R"({"c": 1})"}};
  const auto record = resources_.Package("r1", 1, files, "");
  resources_.Publish({record});

  instance_->loadWithId("r1", calls_.Progress("first"), calls_.Load("first"));
  ASSERT_TRUE(calls_.WaitForCompletion("first"));
  const std::vector<InstanceCalls::Outcome> first = calls_.Outcomes("first");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_TRUE(first[0].success) << first[0].code;
  EXPECT_EQ(first[0].code, 0);
  ASSERT_NE(first[0].model, nullptr);
  AssetraModel& model = *first[0].model;
  EXPECT_EQ(model.id, "r1");
  EXPECT_EQ(model.version, 1);
  EXPECT_EQ(model.md5, record->md5);
  EXPECT_EQ(model.innerMd5, record->innerMd5);
  EXPECT_EQ(model.getLocalPath(), AppRoot() + "/r1_1");

  const std::vector<float> progress = calls_.ProgressOf("first");
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 1.0f);
  EXPECT_EQ(first[0].progress, progress) << "progress after the completion";

  ka::testing::TempDir unzipped;
  ASSERT_EQ(ka::testing::RunProgram({"unzip", "-q", resources_.filesDir() + "/r1_1.zip", "-d",
                                     unzipped.path()})
                .exit_code,
            0);
  EXPECT_EQ(ka::testing::RunProgram({"diff", "-r", unzipped.path(), model.getLocalPath()}).exit_code,
            0);
  EXPECT_EQ(resources_.FileGets("r1_1.zip"), 1);
  const int pulls = Pulls();
  EXPECT_EQ(pulls, 1) << "the record is asked for once";

  // Answered from the installed copy: 1.0, then the completion.
  instance_->loadWithId("r1", calls_.Progress("second"), calls_.Load("second"));
  ASSERT_TRUE(calls_.WaitForCompletion("second"));
  const std::vector<InstanceCalls::Outcome> second = calls_.Outcomes("second");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(second[0].success);
  ASSERT_NE(second[0].model, nullptr);
  EXPECT_EQ(second[0].model->getLocalPath(), model.getLocalPath());
  EXPECT_EQ(calls_.ProgressOf("second"), std::vector<float>{1.0f});

  // The silent refresh that follows shares its task with a later load of
  // the id, or has ended before it: once that load is done, so is the
  // refresh.
  const auto latest = Run([&](auto done) { instance_->loadLatestWithId("r1", nullptr, done); });
  EXPECT_TRUE(latest.success);
  ASSERT_TRUE(ka::testing::WaitForNetworkIdle());
  EXPECT_EQ(resources_.FileGets("r1_1.zip"), 1);
  EXPECT_EQ(Pulls(), pulls);
}

TEST_F(AssetraEndToEndTest, AVersionBumpIsInstalledOnceAndTheNextStartCleansTheOldOne) {
  auto listener = std::make_shared<CountingRefreshListener>();
  instance_->addResRefreshListener(listener);
  resources_.Publish({resources_.Package("r1", 1, "first")});
  ASSERT_TRUE(Run([&](auto done) { instance_->loadWithId("r1", nullptr, done); }).success);

  resources_.Publish({resources_.Package("r1", 2, "second")});
  ASSERT_NO_FATAL_FAILURE(Pull());
  const auto bumped = Run([&](auto done) { instance_->loadLatestWithId("r1", nullptr, done); });
  ASSERT_TRUE(bumped.success) << bumped.code;
  ASSERT_NE(bumped.model, nullptr);
  EXPECT_EQ(bumped.model->version, 2);
  EXPECT_EQ(ka::testing::ReadFile(bumped.model->getLocalPath() + "/a.txt"), "second");
  EXPECT_TRUE(Run([&](auto done) { instance_->loadLatestWithId("r1", nullptr, done); }).success);
  EXPECT_EQ(listener->firstLoaded(), 1);
  EXPECT_EQ(listener->refreshed(), 1);

  const std::string root = AppRoot();
  // This run may still hand version 1 out (it is locked).
  EXPECT_TRUE(fs::is_directory(root + "/r1_1"));
  ASSERT_NO_FATAL_FAILURE(Restart());
  EXPECT_FALSE(fs::exists(root + "/r1_1"));
  EXPECT_FALSE(fs::exists(root + "/r1_1.zip"));
  EXPECT_TRUE(fs::is_directory(root + "/r1_2"));
  EXPECT_TRUE(fs::is_regular_file(root + "/r1_2.zip"));
  const ModelPtr current = instance_->resWithId("r1");
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->version, 2);
}

TEST_F(AssetraEndToEndTest, AWrongDigestFailsWith2006AndLeavesNoPackage) {
  auto record = resources_.Package("r1", 1);
  record->md5 = std::string(32, '0');
  resources_.Publish({record});
  const auto outcome = Run([&](auto done) { instance_->loadWithId("r1", nullptr, done); });
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.code, kChecksumFailed);
  EXPECT_EQ(outcome.model, nullptr);
  EXPECT_EQ(resources_.FileGets("r1_1.zip"), 1);
  const std::string root = AppRoot();
  EXPECT_TRUE(EntriesContaining(root, ".zip").empty()) << "a package or a transfer's file is left";
  EXPECT_TRUE(!fs::exists(root + "/r1_1") || fs::is_empty(root + "/r1_1"));
  EXPECT_EQ(instance_->resWithId("r1"), nullptr);
}

TEST_F(AssetraEndToEndTest, AZipSlipPackageChangesNothingOutsideTheRoot) {
  const std::string outside = dir_.Join("outside");
  fs::create_directories(outside);
  ka::testing::WriteFile(outside + "/keep.txt", "keep");
  const std::string folder = AppRoot() + "/r1_1";
  // From the version folder up to the test's folder.
  const std::string up = fs::path(dir_.path()).lexically_relative(folder).string();
  std::string backslashed = up + "/outside/back.txt";
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  const std::string package = resources_.filesDir() + "/r1_1.zip";
  ASSERT_EQ(ka::testing::RunPython(kRawZip, {package, "kept.txt=inside",
                                             up + "/outside/up.txt=escaped",
                                             "../beside.txt=escaped", outside + "/abs.txt=escaped",
                                             backslashed + "=escaped"})
                .exit_code,
            0);
  auto record = std::make_shared<AssetraConfigItem>();
  record->id = "r1";
  record->version = 1;
  record->md5 = assetra::testing::Md5sum(package);
  record->innerMd5 = assetra::testing::InnerDigests({{"kept.txt", "inside"}});
  record->downloadUrl = resources_.service().BaseUrl() + "/files/r1_1.zip";
  resources_.Publish({record});

  const std::string stores = dir_.Join("kv");
  const auto before = Listing(dir_.path(), stores);
  const auto outcome = Run([&](auto done) { instance_->loadWithId("r1", nullptr, done); });
  EXPECT_TRUE(outcome.success) << outcome.code;
  auto after = Listing(dir_.path(), stores);

  // What the load added is the version's folder with its one safe file,
  // and the package beside it; nothing else changed.
  EXPECT_EQ(after.erase(folder + "/kept.txt"), 1u);
  EXPECT_EQ(after.erase(folder), 1u);
  EXPECT_EQ(after.erase(AppRoot() + "/r1_1.zip"), 1u);
  EXPECT_EQ(after, before);
}

TEST_F(AssetraEndToEndTest, ACancelDuringASlowGetGives2002) {
  ka::testing::NginxOptions options;
  options.root = resources_.filesDir();
  ka::testing::NginxServer nginx(options);
  // About 16 s at nginx's rate.
  resources_.Publish({resources_.Package("r1", 1, {{"blob.bin", RandomBytes(1 << 20, 2)}},
                                         nginx.HttpsBaseUrl() + "/slow/")});

  instance_->loadWithId("r1", calls_.Progress("slow"), calls_.Load("slow"));
  // The transfer reports once it is under way: after the download's 0.5.
  ASSERT_TRUE(calls_.WaitForProgress("slow", [](const std::vector<float>& values) {
    const auto start = std::find(values.begin(), values.end(), 0.5f);
    return start != values.end() && start + 1 != values.end();
  }));
  EXPECT_TRUE(ka::testing::Eventually([&] { return instance_->cancelDownloadWithId("r1"); },
                                      std::chrono::seconds(20), std::chrono::milliseconds(10)));
  ASSERT_TRUE(calls_.WaitForCompletion("slow"));
  const std::vector<InstanceCalls::Outcome> outcomes = calls_.Outcomes("slow");
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0].success);
  EXPECT_EQ(outcomes[0].code, kTransferFailed);
  EXPECT_EQ(outcomes[0].model, nullptr);
  EXPECT_FALSE(instance_->cancelDownloadWithId("r1"));
  ASSERT_TRUE(ka::testing::WaitForNetworkIdle());
  EXPECT_TRUE(EntriesContaining(AppRoot(), ".zip").empty())
      << "a package or a transfer's file is left";
}

TEST_F(AssetraEndToEndTest, AHundredConcurrentLoadsOfOneIdMakeOneGet) {
  resources_.Publish({resources_.Package("r1", 1)});
  constexpr int kThreads = 4;
  constexpr int kLoadsPerThread = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLoadsPerThread; ++i) {
        instance_->loadWithId("r1", nullptr,
                              calls_.Load("load " + std::to_string(t * kLoadsPerThread + i)));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::string installed;
  for (int n = 0; n < kThreads * kLoadsPerThread; ++n) {
    const std::string name = "load " + std::to_string(n);
    ASSERT_TRUE(calls_.WaitForCompletion(name)) << name;
    const std::vector<InstanceCalls::Outcome> outcomes = calls_.Outcomes(name);
    ASSERT_EQ(outcomes.size(), 1u) << name;
    ASSERT_TRUE(outcomes[0].success) << name << " " << outcomes[0].code;
    ASSERT_NE(outcomes[0].model, nullptr) << name;
    if (installed.empty()) installed = outcomes[0].model->getLocalPath();
    EXPECT_EQ(outcomes[0].model->getLocalPath(), installed) << name;
  }
  ASSERT_TRUE(ka::testing::WaitForNetworkIdle());
  EXPECT_EQ(resources_.FileGets("r1_1.zip"), 1);
}

TEST_F(AssetraEndToEndTest, ABatchAndASceneLoadThroughTheService) {
  resources_.Publish({resources_.Package("r1", 1), resources_.Package("r2", 1),
                      resources_.Package("r3", 1)},
                     {{"r2", {5}}, {"r3", {5}}});
  // A batch by id blocks until every resource is done.
  instance_->batchLoadWithIds({"r1", "r2"}, nullptr, calls_.Batch("batch"));
  const std::vector<InstanceCalls::Outcome> batch = calls_.Outcomes("batch");
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_TRUE(batch[0].success);
  EXPECT_TRUE(batch[0].codes.empty());
  ASSERT_EQ(batch[0].models.size(), 2u);
  for (const auto& [id, model] : batch[0].models) {
    ASSERT_NE(model, nullptr) << id;
    EXPECT_TRUE(fs::is_regular_file(model->getLocalPath() + "/a.txt")) << id;
  }

  // A scene load pulls the scene, then loads what it holds.
  instance_->batchLoadWithSceneId("5", nullptr, calls_.Batch("scene"));
  ASSERT_TRUE(calls_.WaitForCompletion("scene"));
  const std::vector<InstanceCalls::Outcome> scene = calls_.Outcomes("scene");
  ASSERT_EQ(scene.size(), 1u);
  EXPECT_TRUE(scene[0].success);
  EXPECT_TRUE(scene[0].codes.empty());
  std::vector<std::string> ids;
  for (const auto& [id, model] : scene[0].models) {
    ids.push_back(id);
    ASSERT_NE(model, nullptr) << id;
    EXPECT_TRUE(fs::is_regular_file(model->getLocalPath() + "/a.txt")) << id;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"r2", "r3"}));
  ASSERT_TRUE(ka::testing::WaitForNetworkIdle());
  for (const char* name : {"r1_1.zip", "r2_1.zip", "r3_1.zip"}) {
    EXPECT_EQ(resources_.FileGets(name), 1) << name;
  }
}

// A host process that destroys the resource client with a transfer under
// way, loads queued and joined, a batch and a scene load waiting, then
// ends: every callback at most once, and no sanitizer report (the exit
// status).
TEST_F(AssetraEndToEndTest, DestorySDKWithLoadsInFlightEndsCleanly) {
  resources_.Publish({resources_.Package("r1", 1), resources_.Package("r2", 1),
                      resources_.Package("r3", 1), resources_.Package("r4", 1)},
                     {{"r3", {5}}, {"r4", {5}}});
  ka::testing::TempDir peerRoot;
  ka::testing::SharedCounterBlock counter;
  assetra::testing::HostProcessOptions options;
  options.service = resources_.service().BaseUrl();
  options.root = peerRoot.path();
  options.device = "device-peer";
  options.counter = counter.name();
  assetra::testing::HostProcess host(options);
  host.Send("load l1 r1 transfer");
  ASSERT_FALSE(host.Await("held l1").empty());
  host.Send("latest-load l2 r1");
  host.Send("load l3 r2");
  host.Send("batch b1 r3,r4,r2");
  host.Send("scene s1 5");
  host.Send("destroy");
  ASSERT_FALSE(host.Await("destroyed").empty());
  host.Send("release l1");
  EXPECT_EQ(host.Quit(), 0);
}

}  // namespace
