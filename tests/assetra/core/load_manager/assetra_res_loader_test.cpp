// The resource loader over the real pipeline: the local configuration
// service with resource records and their packages on its file endpoint,
// the default downloader and unzipper, real fetch and local resource
// managers and the library's own operation queues. Which callbacks run,
// with which values and on which thread, for every mode with and without
// a usable installed copy; the silent refresh and the loads that join it;
// configuration fetches; and the loads that end because something is gone
// or threw.
#include "assetra/core/load_manager/assetra_res_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/load_manager/assetra_batch_load_context.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/mediator/thread/assetra_thread_mediator.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/local/assetra_res_refresh_listener.h"
#include "assetra/core/protocol/assetra_version_control_protocol.h"
#include "assetra/core/util/assetra_multi_process_file_operate_synchronizer.h"
#include "tests/assetra/core/instance_calls.h"
#include "tests/assetra/core/load_manager/lane_hold.h"
#include "tests/assetra/core/load_manager/resource_service_fixture.h"
#include "tests/assetra/core/processor/block_recorder.h"
#include "tests/support/event_counter.h"
#include "tests/support/lock_file_holder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using assetra::testing::Drain;
using assetra::testing::IsAssetraError;
using assetra::testing::kSimple;
using assetra::testing::kUtility;
using assetra::testing::LaneHold;
using assetra::testing::RefreshRecorder;
using assetra::testing::ResourceServiceEnvironment;
using Config = std::shared_ptr<AssetraConfigItem>;
using ErrorPtr = std::shared_ptr<AssetraError>;
using ModelPtr = std::shared_ptr<AssetraModel>;

// An upper limit for things expected to happen, not a delay: waits return as soon as their
// condition holds, and only a failing test spends the full time.
constexpr auto kPromptly = std::chrono::seconds(30);
constexpr char kTaskId[] = "task-1";
// In the analysis step's decision line: one per load task that got a record.
constexpr char kDecision[] = " 本地版本：";

// Every callback of one load, in order, with the thread it ran on. The
// callbacks co-own the state: one that runs late touches nothing freed.
class LoadRecorder {
 public:
  // One shape for both kinds of callback. With completion false only progress carries a value;
  // with completion true, success, error and model do. The thread is filled in for both.
  struct Event {
    bool completion = false;
    float progress = 0;
    bool success = false;
    ErrorPtr error;
    ModelPtr model;
    std::thread::id thread;
  };

  AssetraLoadProgressCallback Progress() const {
    return [state = state_](float progress) {
      Event event;
      event.progress = progress;
      state->Add(std::move(event));
    };
  }
  AssetraLoadCompletionCallback Completion() const {
    return [state = state_](bool success, ErrorPtr error, ModelPtr model) {
      Event event;
      event.completion = true;
      event.success = success;
      event.error = std::move(error);
      event.model = std::move(model);
      state->Add(std::move(event));
    };
  }
  // Returns true at once when a completion has already arrived, so a load that answers before this
  // call is not missed. False means none came in time.
  bool WaitForCompletion() const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->cv.wait_for(lock, kPromptly, [&] { return state_->completions > 0; });
  }
  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->events;
  }
  int Completions() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->completions;
  }
  // The first completion; an empty event when none came.
  Event Completed() const {
    // Works on the copy that Events returns, so the lock is not held while searching and the
    // result stays valid when more events arrive.
    for (const Event& event : Events()) {
      if (event.completion) return event;
    }
    // This default looks like a failure without an error, so tests wait for the completion first
    // to tell the two apart.
    return Event();
  }
  std::vector<float> ProgressValues() const {
    std::vector<float> values;
    for (const Event& event : Events()) {
      if (!event.completion) values.push_back(event.progress);
    }
    return values;
  }

 private:
  struct State {
    void Add(Event event) {
      // Must run on the thread that made the callback, which is why the id is taken here and not
      // by the reader.
      event.thread = std::this_thread::get_id();
      std::lock_guard<std::mutex> lock(mutex);
      if (event.completion) ++completions;
      events.push_back(std::move(event));
      cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Event> events;
    int completions = 0;
  };
  // Copies of a recorder share this state, as do the callbacks it hands out, so each of them adds
  // to the same list.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A host's version control that can be made to throw.
class ThrowingVersionControl : public AssetraVersionControlProtocol {
 public:
  int minVersionWithAppInfo(std::shared_ptr<AssetraAppInfo>, std::string) override {
    // The flag is read on each call, so a test can switch it after its setup; it is atomic because
    // loads ask from worker threads while the test thread sets it.
    if (throwing.load()) throw std::runtime_error("version control down");
    return -1;
  }
  std::atomic<bool> throwing{false};
};

// Gives -1 for a missing model, so that "no copy" can be compared in the same check as a version
// number.
int VersionOf(const ModelPtr& model) { return model ? model->version : -1; }

class ResLoaderTest : public ::testing::Test {
 protected:
  explicit ResLoaderTest(const std::function<void(AssetraParam&)>& adjust = nullptr)
      : env_([&](AssetraParam& param) {
          // Relies on versionControl_ being declared ahead of env_, and so already built here. The
          // adjustment comes second and can override what is set in this block.
          param.depends.versionControlProtocol = versionControl_;
          if (adjust) adjust(param);
        }),
        loader_(std::make_shared<AssetraResLoader>(env_.param(), env_.appInfo(),
                                                   env_.localResManager(), env_.fetchManager())) {
    // Taking hold of the queue is how the test learns its workers' thread ids, which later checks
    // compare with the callbacks' threads. The hold ends with the constructor, before a test body
    // queues work.
    LaneHold simple(Threads(), kSimple);
    simpleWorkers_ = simple.Workers();
  }
  // The retry setting lives outside the fixture, so a value set by one test would otherwise carry
  // over into the next.
  void TearDown() override { multi_process_lock_internal::resetRetryForTesting(); }

  // Dereferences the mediator centre, so a test that has stored null there must not call this or
  // drain a queue afterwards.
  AssetraThreadMediator& Threads() const {
    return *env_.param()->mediatorCenter.load()->threadMediator();
  }
  bool OnSimpleWorker(const LoadRecorder::Event& event) const {
    return simpleWorkers_.count(event.thread) == 1;
  }

  // Publishes the packages and has the configuration client pull their
  // records.
  void Publish(const std::vector<Config>& records) { env_.PublishAndPull(records); }
  // A package whose inner file holds what Install writes.
  Config Package(const std::string& id, int version) { return env_.Package(id, version, "remote"); }
  // An installed copy of the version, stored as the latest record, or as
  // the record of the task id when one is given.
  Config Install(const std::string& id, int version, const std::string& taskId = "") {
    // The task id has to be on the record before it is stored. Without one the record is filed in
    // Update mode, with one in Task mode, which decides the lookups that can find it later.
    Config config = env_.local().Record(id, version);
    if (!taskId.empty()) config->taskId = taskId;
    env_.local().Install(config, "remote");
    env_.localResManager()->updateLocalConfig(
        config, taskId, taskId.empty() ? AssetraLoadMode::Update : AssetraLoadMode::Task);
    return config;
  }
  void Load(const std::string& id, AssetraLoadMode mode, const LoadRecorder& recorder,
            const std::string& taskId = "",
            std::shared_ptr<AssetraBatchLoadContext> batch = nullptr) {
    loader_->loadResWithId(id, taskId, std::move(batch), mode, recorder.Progress(),
                           recorder.Completion());
  }
  // Takes the package's file name, made of id and version: version 4 of "r" is counted as
  // "r_4.zip".
  int Downloads(const std::string& name) const { return env_.FileGets(name); }
  // How many pulls named the id.
  int PullsOf(const std::string& id) {
    int count = 0;
    // Walks all requests the service has received, including those from Publish, so callers that
    // care about one load compare the counts before and after. A request without pull keys adds
    // nothing.
    for (const Json::Value& request : env_.service().Requests()) {
      for (const Json::Value& key : request["pull"]["pullParams"]["keys"]) {
        count += key.asString() == id ? 1 : 0;
      }
    }
    return count;
  }
  // How many load tasks of the id reached the analysis with a record.
  int Decisions(const std::string& id) {
    int count = 0;
    for (const auto& line : env_.local().log().Lines()) {
      // The match is anchored at the start of the line and includes "_version=", so counting "r"
      // does not pick up an id that merely begins with r.
      const bool ofId = line.message.rfind("id=" + id + "_version=", 0) == 0;
      count += ofId && line.message.find(kDecision) != std::string::npos ? 1 : 0;
    }
    return count;
  }

  // Member order matters: the environment's setup uses the version control, and the loader is
  // built from the environment. Destruction runs the other way, so the loader goes first.
  std::shared_ptr<ThrowingVersionControl> versionControl_ =
      std::make_shared<ThrowingVersionControl>();
  ResourceServiceEnvironment env_;
  std::shared_ptr<AssetraResLoader> loader_;
  std::set<std::thread::id> simpleWorkers_;
};

// The local answer: progress 1.0, then the copy, on one simple worker.
void ExpectLocalAnswer(const LoadRecorder& recorder, const Config& installed,
                       const std::set<std::thread::id>& simpleWorkers) {
  const std::vector<LoadRecorder::Event> events = recorder.Events();
  // The exact count also proves that nothing else was reported. A failed ASSERT leaves only this
  // helper; the calling test continues.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FALSE(events[0].completion);
  EXPECT_EQ(events[0].progress, 1.0f);
  EXPECT_TRUE(events[1].completion);
  EXPECT_TRUE(events[1].success);
  EXPECT_EQ(events[1].error, nullptr);
  ASSERT_NE(events[1].model, nullptr);
  EXPECT_EQ(events[1].model->version, installed->version);
  EXPECT_EQ(events[1].model->getLocalPath(), installed->getLocalPath());
  EXPECT_EQ(simpleWorkers.count(events[0].thread), 1u) << "on a simple-queue worker";
  EXPECT_EQ(events[1].thread, events[0].thread);
}

TEST_F(ResLoaderTest, AnEmptyIdCompletesOnTheCallersThreadBeforeReturning) {
  const auto expectInvalid = [](const LoadRecorder& recorder) {
    const std::vector<LoadRecorder::Event> events = recorder.Events();
    ASSERT_EQ(events.size(), 1u) << "answered before the call returns, without progress";
    EXPECT_TRUE(events[0].completion);
    EXPECT_FALSE(events[0].success);
    EXPECT_TRUE(IsAssetraError(events[0].error, 1009, "Invalid res id"));
    EXPECT_EQ(events[0].model, nullptr);
    EXPECT_EQ(events[0].thread, std::this_thread::get_id());
  };
  // Task mode is given a task id as well, which shows that the empty resource id is refused
  // regardless of it.
  for (const AssetraLoadMode mode : {AssetraLoadMode::Lock, AssetraLoadMode::Task}) {
    SCOPED_TRACE(mode.name());
    LoadRecorder recorder;
    Load("", mode, recorder, kTaskId);
    expectInvalid(recorder);
  }
  LoadRecorder fetch;
  loader_->fetchResConfigWithId("", fetch.Completion());
  expectInvalid(fetch);

  EXPECT_EQ(loader_->fetchedResConfigWithId("unknown"), nullptr);
  EXPECT_FALSE(loader_->cancelDownloadWithId("unknown")) << "no task serves it";
}

// Every mode the loader is given, with a usable installed copy of the
// remote version and without one; the same with the main-thread switch
// on and off.
class ResLoaderModeTest : public ResLoaderTest, public ::testing::WithParamInterface<bool> {
 protected:
  ResLoaderModeTest()
      : ResLoaderTest([](AssetraParam& param) {
          // GetParam is static, so it can be used while the ResLoaderTest base is still being
          // built, before the parameter interface base exists.
          param.runCallbackOnMainThread = ResLoaderModeTest::GetParam();
        }) {}
};

TEST_P(ResLoaderModeTest, AnswersFromAUsableCopyOnlyInLockAndTaskMode) {
  struct Row {
    AssetraLoadMode mode;
    bool copy;
    std::string id;
  };
  // A task id names one task's record, whatever its resource.
  const auto TaskIdOf = [](const Row& row) {
    return row.mode == AssetraLoadMode::Task ? "task-" + row.id : std::string();
  };
  std::vector<Row> rows;
  // Six modes with and without a copy make twelve rows. Each has its own id, such as "m4-copy" or
  // "m4-none", so that counts of downloads, pulls and decisions do not mix between rows.
  for (const int mode : {0, 1, 2, 4, 5, 9}) {
    for (const bool copy : {true, false}) {
      rows.push_back({mode, copy, "m" + std::to_string(mode) + (copy ? "-copy" : "-none")});
    }
  }
  std::vector<Config> remote;
  std::map<std::string, Config> installed;
  for (const Row& row : rows) {
    remote.push_back(Package(row.id, 4));
    // The installed version equals the published one, so a row with a copy never has a reason to
    // download.
    if (row.copy) installed[row.id] = Install(row.id, 4, TaskIdOf(row));
  }
  Publish(remote);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const std::string taskId = TaskIdOf(row);
    // Publishing has already pulled each id, so only the growth from this count can be put down to
    // the load.
    const int pulls = PullsOf(row.id);
    LoadRecorder recorder;
    Load(row.id, row.mode, recorder, taskId);
    ASSERT_TRUE(recorder.WaitForCompletion());
    // Both conditions are needed: the other modes run a task even with a current copy, and Lock
    // and Task mode do so when there is no copy.
    const bool localAnswer =
        row.copy && (row.mode == AssetraLoadMode::Lock || row.mode == AssetraLoadMode::Task);
    if (localAnswer) {
      ExpectLocalAnswer(recorder, installed[row.id], simpleWorkers_);
      if (row.mode == AssetraLoadMode::Lock) {
        // The silent refresh finds the copy current: one task, no download.
        EXPECT_TRUE(env_.local().log().WaitFor("id=" + row.id + "_version=4_taskId= 本地版本：4", 1,
                                               kPromptly));
      } else {
        // Whatever a started task would have posted has run by now.
        ASSERT_TRUE(Drain(Threads(), kSimple));
        // Work can pass from the simple queue to the utility queue and back. Draining in that
        // order lets each hop finish, so the zero below means that no task started, not that it is
        // still on its way.
        ASSERT_TRUE(Drain(Threads(), kUtility));
        ASSERT_TRUE(Drain(Threads(), kSimple));
        EXPECT_EQ(Decisions(row.id), 0) << "no load task";
      }
    } else {
      const std::vector<LoadRecorder::Event> events = recorder.Events();
      ASSERT_FALSE(events.empty());
      const LoadRecorder::Event done = events.back();
      ASSERT_TRUE(done.completion) << "the completion comes last";
      EXPECT_TRUE(done.success);
      EXPECT_EQ(done.error, nullptr);
      // Holds for both settings of the switch: the thread that called the loader is not the one
      // that gets the answer.
      EXPECT_NE(done.thread, std::this_thread::get_id());
      const std::vector<float> progress = recorder.ProgressValues();
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.back(), 1.0f);
      // Equal neighbours are allowed; only a step backwards fails.
      for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
      // The copy the lookup after the task hands out, not the task's record.
      ASSERT_NE(done.model, nullptr);
      EXPECT_EQ(done.model->version, 4);
      ASSERT_NE(done.model->getLocalPath(), "");
      EXPECT_EQ(ka::testing::ReadFile(done.model->getLocalPath() + "/a.txt"), "remote");
      EXPECT_EQ(Decisions(row.id), 1);
      if (row.mode == AssetraLoadMode::RealTimeUpdate) {
        // Exactly one more pull than before the load. Other modes are not checked, so this test
        // does not settle whether they ask the service.
        EXPECT_EQ(PullsOf(row.id), pulls + 1) << "asked the service";
      }
    }
    // A missing copy costs one download, a current one none, even where a task ran.
    EXPECT_EQ(Downloads(row.id + "_4.zip"), row.copy ? 0 : 1);
    // Nothing comes after the completion.
    ASSERT_TRUE(Drain(Threads(), kSimple));
    // Read again after the drain, so a second completion or a late progress value from queued work
    // would show up here.
    EXPECT_EQ(recorder.Completions(), 1);
    EXPECT_TRUE(recorder.Events().back().completion);
  }
}

INSTANTIATE_TEST_SUITE_P(MainThreadSwitch, ResLoaderModeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Names the two runs, so a failure tells which switch setting it
                           // belongs to.
                           return info.param ? "On" : "Off";
                         });

// Version 3 is installed and 4 is published. Both Lock loads must answer with 3 while a single
// refresh fetches 4 behind them.
TEST_F(ResLoaderTest, ALockHitRefreshesSilentlyAndALockLoadMeanwhileJoinsTheRefresh) {
  const Config older = Install("r", 3);
  Publish({Package("r", 4)});
  const auto listener = std::make_shared<RefreshRecorder>();
  env_.localResManager()->addResRefreshListener(listener);

  LoadRecorder first;
  LoadRecorder second;
  {
    // The refresh cannot get past its configuration fetch meanwhile.
    LaneHold utility(Threads(), kUtility);
    ASSERT_TRUE(utility.held());
    Load("r", AssetraLoadMode::Lock, first);
    ASSERT_TRUE(first.WaitForCompletion());
    // Lets the first load's queued work finish, so its refresh is under way, stopped at the held
    // utility queue, before the second load starts.
    ASSERT_TRUE(Drain(Threads(), kSimple));
    Load("r", AssetraLoadMode::Lock, second);
    ASSERT_TRUE(second.WaitForCompletion());
    ASSERT_TRUE(Drain(Threads(), kSimple));
  }
  ASSERT_TRUE(listener->WaitForEvents(2, kPromptly));
  EXPECT_EQ(listener->Events(), "first:r@3 refreshed:r@4") << "told of the new version";
  // The two lookups differ on purpose: Update mode sees the refreshed version 4, while Lock mode
  // keeps handing out 3.
  EXPECT_EQ(VersionOf(env_.localResManager()->localConfigWithId("r", "", AssetraLoadMode::Update)),
            4);
  EXPECT_EQ(VersionOf(env_.localResManager()->localConfigWithId("r", "", AssetraLoadMode::Lock)),
            3)
      << "the copy in use stays locked";
  // Two hits but one decision line: the second load joined the running refresh instead of starting
  // its own.
  EXPECT_EQ(Decisions("r"), 1) << "one refresh";
  EXPECT_EQ(Downloads("r_4.zip"), 1);

  ASSERT_TRUE(Drain(Threads(), kSimple));
  // Checked after the refresh and a drain. The helper demands exactly two events, so a callback
  // leaking from the refresh would fail it.
  for (const LoadRecorder* recorder : {&first, &second}) {
    ExpectLocalAnswer(*recorder, older, simpleWorkers_);  // and nothing from the refresh
  }
}

TEST_F(ResLoaderTest, ATaskModeCopyInABatchAnswersLocallyAndLeavesTheGate) {
  const Config installed = Install("r", 4, kTaskId);
  Publish({Package("r", 4)});
  const auto batch = std::make_shared<AssetraBatchLoadContext>();
  // Both ids are registered, so "other" may not start its download until "r" has been dealt with.
  batch->addWaitTasksWithResIds({"r", "other"});
  ka::testing::EventCounter started;
  batch->waitDownloadWithResId("other", 0, [&started] { started.Add(); });
  EXPECT_EQ(started.Count(), 0) << "the gate waits for r";

  LoadRecorder recorder;
  Load("r", AssetraLoadMode::Task, recorder, kTaskId, batch);
  ASSERT_TRUE(recorder.WaitForCompletion());
  // A local answer never reaches a download step, so the loader itself has to take "r" out of the
  // batch; otherwise "other" would keep waiting.
  EXPECT_TRUE(started.WaitFor(1)) << "r left the gate, so the other download starts";
  ExpectLocalAnswer(recorder, installed, simpleWorkers_);
}

TEST_F(ResLoaderTest, AFailedLoadComesWithTheCopyTheLookupAfterTheTaskFinds) {
  const Config older = Install("older", 3);
  Config olderRemote = Package("older", 4);
  Config noneRemote = Package("none", 4);
  // The records stay valid and only the package address leads nowhere, so the loads get past their
  // configuration and fail at the download.
  olderRemote->downloadUrl = env_.service().BaseUrl() + "/files/missing.zip";
  noneRemote->downloadUrl = olderRemote->downloadUrl;
  Publish({olderRemote, noneRemote});

  // The same failure with two outcomes: "older" still has version 3 to hand out, while "none" has
  // no copy, shown as -1.
  for (const auto& [id, version] : {std::pair<std::string, int>{"older", 3}, {"none", -1}}) {
    SCOPED_TRACE(id);
    LoadRecorder recorder;
    Load(id, AssetraLoadMode::Update, recorder);
    ASSERT_TRUE(recorder.WaitForCompletion());
    const LoadRecorder::Event done = recorder.Completed();
    EXPECT_FALSE(done.success);
    EXPECT_NE(done.error, nullptr);
    EXPECT_EQ(VersionOf(done.model), version);
  }
  // Both records share the address, so 2 means one request for each load and no repeated attempt.
  EXPECT_EQ(Downloads("missing.zip"), 2);
}

class ResLoaderMultiProcessTest : public ResLoaderTest {
 protected:
  ResLoaderMultiProcessTest()
      : ResLoaderTest([](AssetraParam& param) { param.isMultiProcess = true; }) {}
};

TEST_F(ResLoaderMultiProcessTest, TheCallingThreadNeverWaitsForAPackagesLockFile) {
  const Config installed = Install("r", 4);
  Publish({Package("r", 4)});
  // The lock file sits beside the package's source path, and the path is needed again below to
  // find the waiting worker in the log.
  const std::string lockPath = installed->getSourceLocalPath() + ".lock";
  ka::testing::LockFileHolder holder(lockPath);
  ASSERT_EQ(holder.Ask("lock"), "locked");
  // A lookup now waits for the lock for as long as the holder keeps it.
  multi_process_lock_internal::setRetryForTesting(1000000, std::chrono::milliseconds(5));

  LoadRecorder recorder;
  ka::testing::EventCounter returned;
  // The load gets its own thread so that a call that blocks fails the check below and does not
  // hang the test.
  std::thread caller([&] {
    Load("r", AssetraLoadMode::Lock, recorder);
    returned.Add();
  });
  // Checks up to the join use EXPECT: an ASSERT would return with the thread still joinable, and
  // destroying it would end the whole process.
  const bool promptly = returned.WaitFor(1);
  EXPECT_TRUE(promptly) << "returned while the lock is held";
  EXPECT_TRUE(env_.local().log().WaitFor("lockFilePath = " + lockPath, 1, kPromptly))
      << "the worker waits for it";
  // Only meaningful after the log line above, which shows that the worker has reached the lock.
  EXPECT_TRUE(recorder.Events().empty()) << "no answer while the lock is held";
  EXPECT_EQ(holder.Ask("unlock"), "unlocked");
  caller.join();
  ASSERT_TRUE(recorder.WaitForCompletion());
  ExpectLocalAnswer(recorder, installed, simpleWorkers_);
}

TEST_F(ResLoaderTest, AConfigurationFetchHandsOverTheRecordWithoutProgress) {
  Publish({Package("r", 4)});
  LoadRecorder recorder;
  loader_->fetchResConfigWithId("r", recorder.Completion());
  ASSERT_TRUE(recorder.WaitForCompletion());
  const std::vector<LoadRecorder::Event> events = recorder.Events();
  ASSERT_EQ(events.size(), 1u) << "no progress";
  EXPECT_TRUE(events[0].success);
  EXPECT_EQ(events[0].error, nullptr);
  EXPECT_NE(events[0].thread, std::this_thread::get_id());
  ASSERT_NE(events[0].model, nullptr);
  EXPECT_EQ(events[0].model->id, "r");
  EXPECT_EQ(events[0].model->version, 4);
  EXPECT_EQ(events[0].model->getLocalPath(), "") << "the record, not an installed copy";
  EXPECT_EQ(Downloads("r_4.zip"), 0);
  // Confirms that the fetch stored no installed copy; the record is available only through the
  // loader's own lookup below.
  EXPECT_EQ(env_.localResManager()->localConfigWithId("r", "", AssetraLoadMode::Update), nullptr);
  ASSERT_NE(loader_->fetchedResConfigWithId("r"), nullptr);
  EXPECT_EQ(loader_->fetchedResConfigWithId("r")->version, 4);
}

// The caller that comes first decides what the shared task does. Started by a load it downloads
// and installs; started by a fetch it stops at the record, and the joining load gets no more than
// that.
TEST_F(ResLoaderTest, AConfigurationFetchAndALoadOfOneIdShareOneTask) {
  Publish({Package("load-first", 4), Package("fetch-first", 4)});
  struct Run {
    LoadRecorder load;
    LoadRecorder fetch;
  };
  Run loadFirst;
  Run fetchFirst;
  {
    // Every task waits at its configuration fetch until the release.
    LaneHold utility(Threads(), kUtility);
    // Without the hold the first task could finish before the second caller arrives, and there
    // would be nothing to share.
    ASSERT_TRUE(utility.held());
    Load("load-first", AssetraLoadMode::Update, loadFirst.load);
    ASSERT_TRUE(Drain(Threads(), kSimple));  // its task is registered
    loader_->fetchResConfigWithId("load-first", loadFirst.fetch.Completion());

    loader_->fetchResConfigWithId("fetch-first", fetchFirst.fetch.Completion());
    Load("fetch-first", AssetraLoadMode::Update, fetchFirst.load);
    ASSERT_TRUE(Drain(Threads(), kSimple));
  }
  for (const Run* run : {&loadFirst, &fetchFirst}) {
    ASSERT_TRUE(run->load.WaitForCompletion());
    ASSERT_TRUE(run->fetch.WaitForCompletion());
    EXPECT_EQ(run->fetch.Events().size(), 1u) << "no progress for the fetch";
    // One task called both, one after the other.
    EXPECT_EQ(run->fetch.Completed().thread, run->load.Completed().thread);
    // Also true for the load that joined a fetch: success reports the task's outcome, not whether
    // a usable copy exists, so callers still have to check the model.
    EXPECT_TRUE(run->load.Completed().success);
    EXPECT_TRUE(run->fetch.Completed().success);
    EXPECT_EQ(VersionOf(run->fetch.Completed().model), 4) << "the task's record";
  }
  // The load's task downloaded and installed; the fetch's did neither.
  EXPECT_EQ(Downloads("load-first_4.zip"), 1);
  EXPECT_EQ(VersionOf(loadFirst.load.Completed().model), 4);
  EXPECT_EQ(Downloads("fetch-first_4.zip"), 0);
  EXPECT_EQ(fetchFirst.load.Completed().model, nullptr) << "nothing usable is installed";
}

TEST_F(ResLoaderTest, ALoaderReleasedWhileItsJobWaitsCallsNothing) {
  Install("r", 4);
  Publish({Package("r", 4)});
  LoadRecorder recorder;
  {
    LaneHold simple(Threads(), kSimple);
    // The job has to be still queued when the loader goes away; if a worker were free, it could
    // run first and answer normally.
    ASSERT_TRUE(simple.held());
    Load("r", AssetraLoadMode::Lock, recorder);
    // Drops the fixture's reference while the job is queued. The job does not keep the loader
    // working for it, so it ends without even a failed completion.
    loader_.reset();
  }
  ASSERT_TRUE(Drain(Threads(), kSimple));
  EXPECT_TRUE(recorder.Events().empty());
  EXPECT_EQ(Decisions("r"), 0) << "no refresh either";
}

TEST_F(ResLoaderTest, WithTheMediatorCentreReleasedALoadEndsAtOnceWith10002) {
  // The copy is there to show that it does not help: even a Lock load needs the thread mediator
  // before it can look anything up.
  Install("r", 4);
  env_.param()->mediatorCenter.store(nullptr);
  for (const AssetraLoadMode mode : {AssetraLoadMode::Lock, AssetraLoadMode::Update}) {
    SCOPED_TRACE(mode.name());
    LoadRecorder recorder;
    Load("r", mode, recorder);
    // Read without waiting, as the answer must already be there when the call returns.
    const std::vector<LoadRecorder::Event> events = recorder.Events();
    ASSERT_EQ(events.size(), 1u) << "answered before the call returns, without progress";
    EXPECT_FALSE(events[0].success);
    EXPECT_TRUE(IsAssetraError(
        events[0].error, 10002,
        "AssetraMediatorCenter released: no thread mediator to run the load"));
    EXPECT_EQ(events[0].model, nullptr);
    EXPECT_EQ(events[0].thread, std::this_thread::get_id());
  }
}

TEST_F(ResLoaderTest, ALookupThatThrowsEndsTheLoadWith10002) {
  Install("lock", 4);
  Install("update", 4);
  Publish({Package("lock", 4), Package("update", 4)});
  // Switched on only after installing and publishing, so the setup is not affected and the first
  // throw belongs to a load.
  versionControl_->throwing = true;
  // Lock: the first lookup throws on the worker. Update: the analysis
  // step and then the lookup after the task throw.
  for (const auto& [id, mode] : {std::pair<std::string, AssetraLoadMode>{"lock", AssetraLoadMode::Lock},
                                 {"update", AssetraLoadMode::Update}}) {
    SCOPED_TRACE(id);
    LoadRecorder recorder;
    Load(id, mode, recorder);
    ASSERT_TRUE(recorder.WaitForCompletion());
    // Update mode throws at two points, so the drain gives a second completion the chance to
    // appear before the count is checked.
    ASSERT_TRUE(Drain(Threads(), kSimple));
    EXPECT_EQ(recorder.Completions(), 1);
    const LoadRecorder::Event done = recorder.Completed();
    EXPECT_FALSE(done.success);
    EXPECT_TRUE(IsAssetraError(done.error, 10002, "version control down"));
    EXPECT_EQ(done.model, nullptr);
    EXPECT_NE(done.thread, std::this_thread::get_id());
    // Only Lock mode is held to a simple worker and to no progress, because its first lookup fails
    // there. An Update load runs a task, and its progress is left open.
    if (mode == AssetraLoadMode::Lock) {
      EXPECT_EQ(simpleWorkers_.count(done.thread), 1u);
      EXPECT_TRUE(recorder.ProgressValues().empty());
    }
  }
  versionControl_->throwing = false;
}

TEST_F(ResLoaderTest, AHostCompletionThatThrowsLeavesTheTasksOtherCallerServed) {
  Publish({Package("r", 4)});
  ka::testing::EventCounter thrown;
  LoadRecorder second;
  {
    // Keeps the task unfinished until both callers are registered, so that they share it.
    LaneHold utility(Threads(), kUtility);
    ASSERT_TRUE(utility.held());
    // The progress callback is null here, so the load also has to cope with a caller that wants
    // only the completion.
    loader_->loadResWithId("r", "", nullptr, AssetraLoadMode::Update, nullptr,
                           [&thrown](bool, ErrorPtr, ModelPtr) {
                             thrown.Add();
                             throw std::runtime_error("host bug");
                           });
    ASSERT_TRUE(Drain(Threads(), kSimple));  // the thrower's blocks come first
    Load("r", AssetraLoadMode::Update, second);
    ASSERT_TRUE(Drain(Threads(), kSimple));  // and the second caller joined
  }
  ASSERT_TRUE(second.WaitForCompletion());
  // Read as soon as the second caller is served: a count of 1 shows that the throwing callback had
  // already run and did not stop the one after it.
  EXPECT_EQ(thrown.Count(), 1) << "called before the second caller";
  EXPECT_TRUE(second.Completed().success);
  EXPECT_EQ(VersionOf(second.Completed().model), 4);
  // The exception ends in the log with its text and is not passed on to the other caller, whose
  // load still succeeds.
  EXPECT_TRUE(env_.local().log().Contains("completion callback threw: host bug"));
}

}  // namespace
