// The task registry with real parts: the local configuration service on a
// free port (records, packages on its file endpoint), the default download
// and unzip, real fetch and local resource managers on a temporary Tessel
// root, and the library's own operation queues.
#include "assetra/core/load_manager/assetra_remote_res_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/load_manager/assetra_batch_load_context.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/mediator/thread/assetra_thread_mediator.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"
#include "tests/assetra/core/load_manager/lane_hold.h"
#include "tests/assetra/core/load_manager/resource_service_fixture.h"
#include "tests/assetra/core/processor/block_recorder.h"
#include "tests/support/config_service.h"
#include "tests/support/event_counter.h"
#include "tests/support/eventually.h"

namespace {

using assetra::testing::IsAssetraError;
using assetra::testing::kUtility;
using assetra::testing::LaneHold;
using assetra::testing::LoadRecorder;
using assetra::testing::ResourceServiceEnvironment;
using assetra::testing::TestConfigRecord;
using Task = std::shared_ptr<AssetraResLoadTask>;
using ka::testing::Eventually;

constexpr AssetraLoadMode kLock = AssetraLoadMode::Lock;
constexpr AssetraLoadMode kFetch = AssetraLoadMode::FetchConfig;
constexpr AssetraLoadMode kTaskMode = AssetraLoadMode::Task;

// A host thread pool that keeps what it is given until the test runs or
// drops it, as a stopping queue drops its pending work.
class HeldThreadPool : public VANTThreadPoolProtocol {
 public:
  // The three kinds share one list, so runAll keeps the order of posting across them.
  void dispatchSimpleTask(std::function<void()> task) override { hold(std::move(task)); }
  void dispatchUtilityTask(std::function<void()> task) override { hold(std::move(task)); }
  void dispatchIOTask(std::function<void()> task) override { hold(std::move(task)); }

  size_t held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
  }
  // Runs what is held (and what that posts) on the calling thread.
  void runAll() {
    // Takes one task at a time and runs it with the lock released, because a task may post its
    // next step through hold(), which locks the same mutex. The loop ends only when nothing is
    // left, so a whole chain of steps runs in one call.
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.erase(tasks_.begin());
      }
      task();
    }
  }
  void dropAll() {
    // Declared before the lock, so it is destroyed after the lock is released. Destroying a task
    // frees what it captured, and code run by that may come back to this pool without deadlocking.
    std::vector<std::function<void()>> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(tasks_);
  }

 private:
  void hold(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
};

class AssetraRemoteResManagerTest : public ::testing::Test {
 protected:
  // The adjustment goes to the environment, which is built first, so a derived fixture can change
  // the parameters before the registry receives them.
  explicit AssetraRemoteResManagerTest(const std::function<void(AssetraParam&)>& adjust = nullptr)
      : env_(adjust),
        registry_(std::make_shared<AssetraRemoteResManager>(
            env_.param(), env_.appInfo(), env_.localResManager(), env_.fetchManager())) {}

  Task Load(const std::string& resId, AssetraLoadMode mode, const LoadRecorder& recorder,
            const std::string& taskId = "",
            std::shared_ptr<AssetraBatchLoadContext> batch = nullptr) {
    return registry_->loadResWithId(resId, taskId, std::move(batch), mode,
                                    recorder.progressBlock(), recorder.completedBlock());
  }
  // The owner that load() hands out is gone when this returns, so the reference relies on the
  // parameters still holding their centre.
  AssetraThreadMediator& Threads() const {
    return *env_.param()->mediatorCenter.load()->threadMediator();
  }
  // From now on every pull waits until the test ends the stalls.
  void StallPulls() { env_.fetchManager()->setCustomPropertyValue("stall", "service_fault"); }
  // The fault is lifted before the stalled answers are released; in the other order, a pull
  // arriving in between would stall with nothing left to release it.
  void ReleasePulls() {
    env_.fetchManager()->setCustomPropertyValue("none", "service_fault");
    env_.service().ReleaseStalls();
  }
  // Waits until the service has seen `count` pulls in all.
  bool WaitForPulls(size_t count) { return env_.service().WaitForRecords(count); }
  // Counts POST requests only, so requests by another method do not disturb it. Tests compare it
  // with a value taken beforehand, since preparing the records may already have pulled.
  size_t Pulls() {
    size_t pulls = 0;
    for (const Json::Value& request : env_.service().Requests()) {
      if (request["method"].asString() == "POST") ++pulls;
    }
    return pulls;
  }

  // Declared before the registry, which is built from its parts, and so also destroyed after it.
  ResourceServiceEnvironment env_;
  std::shared_ptr<AssetraRemoteResManager> registry_;
};

// The key function is static, so this needs neither the service nor a registry. The task id "t1"
// is passed for each mode but shows up only in the Task key; the unknown mode 9 shares the common
// one.
TEST(AssetraRemoteResManagerKeyTest, KeysShareEveryModeButTask) {
  struct Case {
    AssetraLoadMode mode;
    std::string key;
  };
  const Case cases[] = {
      {AssetraLoadMode::Lock, "load_res_banner"},
      {AssetraLoadMode::Update, "load_res_banner"},
      {AssetraLoadMode::RealTimeUpdate, "load_res_banner"},
      {AssetraLoadMode::FetchConfig, "load_res_banner"},
      {AssetraLoadMode::Preload, "load_res_banner"},
      {AssetraLoadMode(9), "load_res_banner"},
      {AssetraLoadMode::Task, "Task_banner_t1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AssetraRemoteResManager::taskKeyWithResId("banner", "t1", c.mode), c.key)
        << static_cast<int32_t>(c.mode);
  }
  EXPECT_EQ(AssetraLoadMode(9).name(), "Lock");
}

TEST_F(AssetraRemoteResManagerTest, CallersOfARunningKeyJoinItsTask) {
  env_.Publish({env_.Package("banner", 3)});
  // Holding the utility lane keeps the first task from taking its steps, so it is certain to be
  // still running while the others join. Without it, a quick fetch could end first and a joiner
  // would get a task of its own.
  LaneHold gate(Threads(), kUtility);
  ASSERT_TRUE(gate.held());
  const size_t before = Pulls();
  LoadRecorder first;
  LoadRecorder second;
  LoadRecorder third;
  const Task task = Load("banner", kFetch, first);
  // The joiner gets the task's current value at once.
  EXPECT_EQ(Load("banner", kFetch, second), task);
  EXPECT_EQ(second.progress(), std::vector<float>{0.0f});
  // Joining with empty blocks still shares the task.
  EXPECT_EQ(registry_->loadResWithId("banner", "", nullptr, kFetch, nullptr, nullptr), task);
  EXPECT_EQ(Load("banner", AssetraLoadMode::Update, third, "ignored"), task)
      << "every mode but Task shares the key";

  gate.Release();
  for (const LoadRecorder* recorder : {&first, &second}) {
    ASSERT_TRUE(recorder->waitCompleted());
    const LoadRecorder::Completion done = recorder->only();
    ASSERT_NE(done.config, nullptr);
    EXPECT_EQ(done.config->version, 3);
    EXPECT_EQ(done.error, nullptr);
  }
  EXPECT_EQ(first.only().config, second.only().config) << "one result for all";
  EXPECT_EQ(first.progress(), (std::vector<float>{0.0f, 0.1f, 1.0f}));
  // One 0.0 more than the first caller: the value given on joining, then the 0.0 that the task
  // reports to its callers once the lane is free.
  EXPECT_EQ(second.progress(), (std::vector<float>{0.0f, 0.0f, 0.1f, 1.0f}));
  ASSERT_TRUE(third.waitCompleted());
  EXPECT_EQ(Pulls(), before + 1) << "one fetch for every caller";

  // The task has left: the next call runs a new one.
  LoadRecorder later;
  // A different task, although key and mode are the same: a finished task must not be joined, as
  // nothing would call the new blocks.
  EXPECT_NE(Load("banner", kFetch, later), task);
  ASSERT_TRUE(later.waitCompleted());
}

// Four loads of one resource make three tasks: a1 and a2 share task id "a", b has its own, and the
// fetch goes under the common key.
TEST_F(AssetraRemoteResManagerTest, TaskModeKeysByTaskId) {
  env_.PublishAndPull({env_.Package("banner", 3)});
  LaneHold gate(Threads(), kUtility);
  ASSERT_TRUE(gate.held());
  LoadRecorder a1;
  LoadRecorder a2;
  LoadRecorder b;
  LoadRecorder shared;
  const Task taskA = Load("banner", kTaskMode, a1, "a");
  EXPECT_EQ(Load("banner", kTaskMode, a2, "a"), taskA);
  const Task taskB = Load("banner", kTaskMode, b, "b");
  EXPECT_NE(taskB, taskA);
  EXPECT_NE(Load("banner", kFetch, shared), taskA);
  gate.Release();
  for (const LoadRecorder* recorder : {&a1, &a2, &b, &shared}) {
    ASSERT_TRUE(recorder->waitCompleted());
    EXPECT_EQ(recorder->only().error, nullptr);
  }
  // Each task id's chain stored its own record.
  for (const char* taskId : {"a", "b"}) {
    // Looked up by task id, so a chain that stored its record under the other id, or under none,
    // would leave one of the two lookups empty.
    EXPECT_NE(env_.localResManager()->localConfigWithId("banner", taskId, kTaskMode), nullptr)
        << taskId;
  }
}

TEST_F(AssetraRemoteResManagerTest, MainThreadDeliveryGivesTheJoinerTheSameValueOnItsThread) {
  env_.param()->runCallbackOnMainThread = true;
  env_.PublishAndPull({TestConfigRecord("banner", 3)});
  LaneHold gate(Threads(), kUtility);
  ASSERT_TRUE(gate.held());
  LoadRecorder first;
  Load("banner", kFetch, first);
  std::thread::id seenOn;
  // A negative value means that nothing was heard yet, since progress starts at 0.0. The first
  // report replaces it, and later ones, which may come on another thread, return before they write
  // to either variable.
  float seen = -1.0f;
  registry_->loadResWithId("banner", "", nullptr, kFetch,
                           [&](float value) {
                             if (seen >= 0.0f) return;  // only the current value
                             seen = value;
                             seenOn = std::this_thread::get_id();
                           },
                           nullptr);
  // Read straight after the call with no wait: the current value has to arrive inside
  // loadResWithId, even with delivery set to the main thread.
  EXPECT_EQ(seen, 0.0f);
  EXPECT_EQ(seenOn, std::this_thread::get_id());
  gate.Release();
  ASSERT_TRUE(first.waitCompleted());
}

TEST_F(AssetraRemoteResManagerTest, AJoiningBatchStopsWaitingForThatResource) {
  env_.PublishAndPull({TestConfigRecord("banner", 3)});
  LaneHold gate(Threads(), kUtility);
  ASSERT_TRUE(gate.held());
  LoadRecorder running;
  LoadRecorder joiner;
  Load("banner", kFetch, running);
  auto batch = std::make_shared<AssetraBatchLoadContext>();
  batch->addWaitTasksWithResIds({"banner", "icon"});
  // The running task was started without this batch and will not register banner at its gate. If
  // joining did not remove banner from the batch, icon would wait for an entry that nobody
  // settles.
  Load("banner", kFetch, joiner, "", batch);
  // The other resource is the last one the gate waits for: it starts at once.
  bool started = false;
  // A plain bool is enough, because the block has to run on this thread before the call returns.
  batch->waitDownloadWithResId("icon", 0, [&] { started = true; });
  EXPECT_TRUE(started);
  gate.Release();
  ASSERT_TRUE(running.waitCompleted());
  ASSERT_TRUE(joiner.waitCompleted());
}

// The answer tells whether a task serves the id, not whether a transfer was stopped: it is true
// during the fetch, although the load then goes on and succeeds.
TEST_F(AssetraRemoteResManagerTest, CancelWithoutARunningDownload) {
  env_.PublishAndPull({TestConfigRecord("banner", 3)});
  EXPECT_FALSE(registry_->cancelDownloadWithId("banner")) << "no task serves the id";
  LaneHold gate(Threads(), kUtility);
  ASSERT_TRUE(gate.held());
  LoadRecorder load;
  Load("banner", kFetch, load);
  EXPECT_TRUE(registry_->cancelDownloadWithId("banner")) << "still fetching: nothing to stop";
  EXPECT_FALSE(registry_->cancelDownloadWithId("icon"));
  gate.Release();
  ASSERT_TRUE(load.waitCompleted());
  const LoadRecorder::Completion done = load.only();
  EXPECT_EQ(done.error, nullptr) << "the load went on";
  ASSERT_NE(done.config, nullptr);
  // No wait is needed after the completion, because a task leaves the registry before it calls its
  // callers.
  EXPECT_FALSE(registry_->cancelDownloadWithId("banner")) << "after the end";
}

TEST_F(AssetraRemoteResManagerTest, FetchedConfigReadsTheHeldRecordOnly) {
  env_.PublishAndPull({TestConfigRecord("banner", 3)});
  // Taken after the record was pulled. The unchanged count below covers the unknown id too: a miss
  // returns null and does not ask the service.
  const size_t before = Pulls();
  const auto held = registry_->fetchedResConfigWithId("banner");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->version, 3);
  EXPECT_EQ(registry_->fetchedResConfigWithId("unknown"), nullptr);
  EXPECT_EQ(Pulls(), before);
}

TEST_F(AssetraRemoteResManagerTest, ACompletionMayLoadItsIdAgain) {
  env_.PublishAndPull({TestConfigRecord("banner", 3)});
  LoadRecorder again;
  ka::testing::EventCounter first;
  Task firstTask;
  Task secondTask;
  // The completion writes secondTask on the thread that ends the load, while the test thread reads
  // it later.
  std::mutex mutex;
  firstTask = registry_->loadResWithId(
      "banner", "", nullptr, kFetch, nullptr,
      [&](std::shared_ptr<AssetraConfigItem>, std::shared_ptr<AssetraError>) {
        // If the finished task were still registered, this load would join it, and its blocks
        // would come too late to be called.
        Task next = Load("banner", kFetch, again);
        {
          std::lock_guard<std::mutex> lock(mutex);
          secondTask = std::move(next);
        }
        // Added last, so that the test's wait on this counter also covers the write of secondTask.
        first.Add();
      });
  ASSERT_TRUE(first.WaitFor(1));
  ASSERT_TRUE(again.waitCompleted());
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_NE(secondTask, firstTask) << "the finished task had left";
  EXPECT_EQ(again.only().config->version, 3);
}

TEST_F(AssetraRemoteResManagerTest, ACompletionMayWaitForAnotherLoad) {
  env_.PublishAndPull({TestConfigRecord("banner", 3), TestConfigRecord("icon", 1)});
  LoadRecorder inner;
  ka::testing::EventCounter outer;
  std::atomic<bool> innerSeen{false};
  // As a batch waits for its other resources: the second load completes
  // on another worker while the first completion still runs.
  registry_->loadResWithId("banner", "", nullptr, kFetch, nullptr,
                           [&](std::shared_ptr<AssetraConfigItem>, std::shared_ptr<AssetraError>) {
                             Load("icon", kFetch, inner);
                             // Blocks the thread that is delivering the outer completion. The
                             // inner load can finish only if that delivery holds no lock it needs
                             // and another worker is free. The limit turns a blocked load into a
                             // failed check instead of a hang.
                             innerSeen = inner.waitCompleted(std::chrono::seconds(10));
                             outer.Add();
                           });
  ASSERT_TRUE(outer.WaitFor(1));
  EXPECT_TRUE(innerSeen.load());
}

TEST_F(AssetraRemoteResManagerTest, AHostMayReleaseTheRegistryInsideACompletion) {
  env_.PublishAndPull({TestConfigRecord("banner", 3)});
  // Keeps the first completion from running until the joiner is registered. Otherwise registry_
  // could already be reset when the second load uses it.
  LaneHold gate(Threads(), kUtility);
  ASSERT_TRUE(gate.held());
  LoadRecorder joiner;
  ka::testing::EventCounter released;
  std::weak_ptr<AssetraRemoteResManager> watch = registry_;
  registry_->loadResWithId("banner", "", nullptr, kFetch, nullptr,
                           [&](std::shared_ptr<AssetraConfigItem>, std::shared_ptr<AssetraError>) {
                             registry_.reset();  // the test's, the only other owner
                             released.Add();
                           });
  Load("banner", kFetch, joiner);
  gate.Release();
  ASSERT_TRUE(released.WaitFor(1));
  ASSERT_TRUE(joiner.waitCompleted()) << "the later block still runs";
  // Polled, because the thread that ran the completions may hold on to the registry for a moment
  // after the last block returns.
  EXPECT_TRUE(Eventually([&] { return watch.expired(); }));
}

// Depending on timing, a load starts a task or joins one that is about to end. The 400 calls aim
// at that last moment, when a joiner could be lost between the final delivery and the task's
// removal, or be called twice.
TEST_F(AssetraRemoteResManagerTest, EveryCallerIsServedWhileTasksFinish) {
  env_.PublishAndPull({TestConfigRecord("banner", 3)});
  constexpr int kThreads = 4;
  constexpr int kLoadsPerThread = 100;
  ka::testing::EventCounter completions;
  // Atomic, because completions of different tasks may run on different workers at the same time.
  std::atomic<int> withRecord{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kLoadsPerThread; ++i) {
        registry_->loadResWithId(
            "banner", "", nullptr, kFetch, nullptr,
            [&](std::shared_ptr<AssetraConfigItem> config, std::shared_ptr<AssetraError> error) {
              if (config && !error) ++withRecord;
              completions.Add();
            });
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(completions.WaitFor(kThreads * kLoadsPerThread));
  // None is called twice either.
  EXPECT_EQ(completions.Count(), kThreads * kLoadsPerThread);
  EXPECT_EQ(withRecord.load(), kThreads * kLoadsPerThread);
}

TEST_F(AssetraRemoteResManagerTest, ARegistryReleasedMidLoadCallsNothing) {
  env_.Publish({TestConfigRecord("banner", 3)});
  StallPulls();
  const size_t before = Pulls();
  LoadRecorder load;
  Load("banner", kFetch, load);
  // Waits until the service has the request, so the registry is released while the load really is
  // waiting for its answer and not before it began.
  ASSERT_TRUE(WaitForPulls(before + 1));
  registry_.reset();
  ReleasePulls();
  // The pull's answer came on the network thread, which has ended.
  ASSERT_TRUE(ka::testing::WaitForNetworkIdle());
  EXPECT_EQ(load.count(), 0u);
  // The 0.0 came before the release. No later step may report, although the answer does arrive.
  EXPECT_EQ(load.progress(), std::vector<float>{0.0f});
}

TEST_F(AssetraRemoteResManagerTest, JoinersShareOneFullLoadAndItsProgress) {
  const auto record = env_.Package("banner", 3);
  env_.PublishAndPull({record});
  // The first load belongs to a batch whose gate holds its download until
  // the other resource leaves.
  auto batch = std::make_shared<AssetraBatchLoadContext>();
  // "hold" is an id that no load serves. It keeps the gate shut until the test removes it, which
  // stops the first load just before its download.
  batch->addWaitTasksWithResIds({"banner", "hold"});
  LoadRecorder first;
  LoadRecorder second;
  LoadRecorder third;
  LoadRecorder config;
  // Mode 9 is Lock: its key, its recipe.
  const Task task = Load("banner", AssetraLoadMode(9), first, "", batch);
  EXPECT_EQ(Load("banner", kLock, second), task);
  // The steps before the gate run on other threads, so the value is polled. It stays at 0.5 until
  // the gate opens, which gives the third caller a known value to join at.
  ASSERT_TRUE(Eventually([&] { return task->progress.load() == 0.5f; })) << "at the gate";
  EXPECT_EQ(Load("banner", kLock, third), task);
  EXPECT_EQ(third.progress(), std::vector<float>{0.5f}) << "the current value at once";
  EXPECT_EQ(Load("banner", kFetch, config), task) << "a fetch joins the load";
  // banner has registered by now, so removing the last undecided entry opens the gate and the
  // download starts.
  batch->removeWaitTaskWithResId("hold");

  for (const LoadRecorder* recorder : {&first, &second, &third, &config}) {
    ASSERT_TRUE(recorder->waitCompleted());
    EXPECT_EQ(recorder->only().error, nullptr);
    EXPECT_EQ(recorder->only().config, first.only().config) << "one result";
  }
  ASSERT_NE(first.only().config, nullptr);
  EXPECT_EQ(first.only().config->version, 3);
  // Although it asked only for a fetch, this caller gets the record of the full load, which by
  // then names a local copy.
  EXPECT_FALSE(config.only().config->relativeLocalPath.empty())
      << "the fetch's caller heard after the update step";
  EXPECT_EQ(env_.FileGets("banner_3.zip"), 1);
  const auto installed =
      env_.localResManager()->localResWithId("banner", "", kLock, true);
  ASSERT_NE(installed, nullptr) << "installed by the one load";
  EXPECT_EQ(installed->version, 3);

  // Fetch, analysis, download start and progress, check, unzip, inner
  // check, the nested chain's end, the chain's end.
  const std::vector<float> progress = first.progress();
  // Three fixed values at the front and five at the back, with at least one from the download
  // between them. How many the download reports depends on the transfer, so only both ends are
  // compared exactly, and the size check keeps these ranges in bounds.
  ASSERT_GE(progress.size(), 9u);
  EXPECT_EQ(std::vector<float>(progress.begin(), progress.begin() + 3),
            (std::vector<float>{0.0f, 0.1f, 0.5f}));
  EXPECT_EQ(std::vector<float>(progress.end() - 5, progress.end()),
            (std::vector<float>{0.8f, 0.9f, 0.95f, 1.0f, 1.0f}));
  // Covers the middle values, which are not compared one by one: progress may repeat a value but
  // not go back.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(third.progress().back(), 1.0f);
}

TEST_F(AssetraRemoteResManagerTest, AHundredConcurrentLoadsDownloadOnce) {
  env_.PublishAndPull({env_.Package("banner", 3)});
  constexpr int kThreads = 10;
  constexpr int kLoadsPerThread = 10;
  ka::testing::EventCounter completions;
  std::atomic<int> failures{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Each thread spins until all ten have arrived, so that the first loads hit the registry
      // together and not one after another.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kLoadsPerThread; ++i) {
        registry_->loadResWithId(
            "banner", "", nullptr, kLock, nullptr,
            [&](std::shared_ptr<AssetraConfigItem> config, std::shared_ptr<AssetraError> error) {
              if (!config || error) ++failures;
              completions.Add();
            });
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(completions.WaitFor(kThreads * kLoadsPerThread));
  EXPECT_EQ(failures.load(), 0);
  // A load after the first task's end finds the copy current.
  EXPECT_EQ(env_.FileGets("banner_3.zip"), 1);
}

// A joiner gets what the running task does, not what its own mode would have done. The Lock load
// therefore succeeds with version 3 while nothing is downloaded or stored, and a caller that needs
// the files cannot take this success as proof of them.
TEST_F(AssetraRemoteResManagerTest, ALoadJoiningAFetchDownloadsNothing) {
  env_.PublishAndPull({env_.Package("banner", 3)});
  LaneHold gate(Threads(), kUtility);
  ASSERT_TRUE(gate.held());
  LoadRecorder fetch;
  LoadRecorder load;
  const Task task = Load("banner", kFetch, fetch);
  EXPECT_EQ(Load("banner", kLock, load), task);
  gate.Release();
  for (const LoadRecorder* recorder : {&fetch, &load}) {
    ASSERT_TRUE(recorder->waitCompleted());
    EXPECT_EQ(recorder->only().error, nullptr);
    ASSERT_NE(recorder->only().config, nullptr);
    EXPECT_EQ(recorder->only().config->version, 3);
  }
  EXPECT_EQ(env_.FileGets("banner_3.zip"), 0);
  EXPECT_EQ(env_.localResManager()->localConfigWithId("banner", "", kLock), nullptr);
}

TEST_F(AssetraRemoteResManagerTest, CancelStopsTheRunningDownload) {
  // The package's answer waits until the test ends the stalls.
  env_.PublishAndPull({env_.Package("banner", 3, "content", "stall")});
  LoadRecorder load;
  const Task task = Load("banner", kLock, load);
  // The request has reached the service, but the handle is stored on another thread and may follow
  // a little later, hence the second wait. A cancel before that would find nothing to stop and the
  // load would go on.
  ASSERT_TRUE(env_.WaitForFileGets("banner_3.zip", 1));
  ASSERT_TRUE(Eventually([&] { return task->downloadTask.load() != nullptr; }));
  EXPECT_TRUE(registry_->cancelDownloadWithId("banner"));
  ASSERT_TRUE(load.waitCompleted());
  const std::shared_ptr<AssetraError> error = load.only().error;
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), "AssetraLocalResErrorDomain");
  // The caller sees the local resource error of the failed update, with the cancellation visible
  // only in its description.
  EXPECT_EQ(error->code(), 2002);
  EXPECT_NE(error->localizedDescription().find("cancel download"), std::string::npos)
      << error->localizedDescription();
  // A failed load finishes its progress at 1.0 too, so the last value says that the load ended and
  // not that it succeeded.
  EXPECT_EQ(load.progress().back(), 1.0f);
  EXPECT_FALSE(registry_->cancelDownloadWithId("banner")) << "the task has ended";
  EXPECT_EQ(env_.localResManager()->localConfigWithId("banner", "", kLock), nullptr);
}

// Made before the environment that injects it.
struct HeldThreadPoolHolder {
  std::shared_ptr<HeldThreadPool> pool_ = std::make_shared<HeldThreadPool>();
};

// The steps of these loads wait in a host pool that the test drives.
class AssetraRemoteResManagerCentreTest : protected HeldThreadPoolHolder,
                                          public AssetraRemoteResManagerTest {
 protected:
  // Base classes are built in the order in which the class lists them, so the holder has to stay
  // first: the lambda runs while the second base is being built and reads pool_.
  AssetraRemoteResManagerCentreTest()
      : AssetraRemoteResManagerTest([this](AssetraParam& param) {
          param.depends.threadPoolProtocol = pool_;
        }) {}
};

TEST_F(AssetraRemoteResManagerCentreTest, ReleasingTheCentreEndsTasksWhoseStepsNeverRun) {
  env_.PublishAndPull({TestConfigRecord("banner", 3), TestConfigRecord("icon", 1)});
  LoadRecorder banner;
  LoadRecorder icon;
  Load("banner", kFetch, banner);
  Load("icon", kTaskMode, icon, "t1");
  // One step for each load. A task posts its next step only when the one before has run, so
  // dropping these two leaves both loads with nothing to carry them on.
  ASSERT_EQ(pool_->held(), 2u);
  pool_->dropAll();  // as the stopping queues do

  // The pull's thread has logged through the centre: once it has ended,
  // its read of the record's pointer is ordered before the release (the
  // library's atomic pointer unlocks a read without release order).
  ASSERT_TRUE(ka::testing::WaitForNetworkIdle());
  // Ended by the release, on the thread that lets go of the centre last
  // (a log line elsewhere may hold it a moment longer).
  env_.param()->mediatorCenter.store(nullptr);
  for (const LoadRecorder* recorder : {&banner, &icon}) {
    ASSERT_TRUE(recorder->waitCompleted(std::chrono::seconds(10)));
    EXPECT_EQ(recorder->count(), 1u);
    EXPECT_TRUE(IsAssetraError(recorder->only().error, 10002));
    EXPECT_EQ(recorder->only().config, nullptr);
    // No 0.0 comes first, because the first step, which reports it, never ran; the ending alone
    // reports 1.0.
    EXPECT_EQ(recorder->progress(), (std::vector<float>{1.0f}));
  }
}

TEST_F(AssetraRemoteResManagerCentreTest, WithoutItsCentreTheRecordEndsLoadsAtOnce) {
  env_.PublishAndPull({TestConfigRecord("banner", 3)});
  LoadRecorder running;
  Load("banner", kFetch, running);
  ASSERT_EQ(pool_->held(), 1u);

  ASSERT_TRUE(ka::testing::WaitForNetworkIdle());  // as above
  // Released from the record while another owner still holds it.
  std::shared_ptr<AssetraMediatorCenter> lastOwner = env_.param()->mediatorCenter.exchange(nullptr);
  LoadRecorder joiner;
  LoadRecorder beside;
  // This load finds banner's task still waiting for its step. Both callers must be ended, the
  // earlier one as well as the joiner, while icon below has no task to join.
  Load("banner", kFetch, joiner);
  Load("icon", kLock, beside);
  for (const LoadRecorder* recorder : {&running, &joiner, &beside}) {
    // Checked without a wait: the pool has run nothing, so the completions can only have come
    // inside the calls above, as the thread comparison confirms.
    ASSERT_EQ(recorder->count(), 1u);
    EXPECT_EQ(recorder->only().thread, std::this_thread::get_id());
    EXPECT_TRUE(IsAssetraError(recorder->only().error, 10002));
    EXPECT_EQ(recorder->progress().back(), 1.0f);
  }
  // The step that was waiting runs late and ends nothing twice; neither
  // does the release.
  pool_->runAll();
  // Releasing a centre ends the tasks it finds unfinished. These have ended already, so the count
  // must stay at 1.
  lastOwner.reset();
  EXPECT_EQ(running.count(), 1u);

  // A new centre serves new loads.
  env_.param()->initMediatorCenter();
  LoadRecorder again;
  Load("banner", kFetch, again);
  // Runs the first step and those it posts on this thread, so the load is complete on return and
  // the count needs no wait.
  pool_->runAll();
  ASSERT_EQ(again.count(), 1u);
  EXPECT_EQ(again.only().error, nullptr);
  ASSERT_NE(again.only().config, nullptr);
}

}  // namespace
