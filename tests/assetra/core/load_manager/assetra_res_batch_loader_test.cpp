/*
 * Drives the batch loader with loads and fetches whose outcome, timing and thread each test
 * scripts, then checks what the caller receives. A rig builds the batch loader on a scripted
 * resource loader; every load or fetch the batch hands over is logged, passed to the test's
 * script, and answered through its callbacks, while a recorder collects progress and the final
 * result. The scripts must be set before the batch call, because that call returns only after its
 * completion has run. A watchdog thread in the rig ends a batch that hangs. The last test swaps
 * the script for the real resource loader and records the order in which downloads start.
 */
#include "assetra/core/load_manager/assetra_res_batch_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/config_fetch/assetra_config_fetch_manager.h"
#include "assetra/core/load_manager/assetra_batch_load_context.h"
#include "assetra/core/load_manager/assetra_res_loader.h"
#include "assetra/core/local/assetra_local_res_manager.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/mediator/thread/assetra_thread_mediator.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_model.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/protocol/vant_download_protocol.h"
#include "assetra/default_injectImpl/download/assetra_download_impl.h"
#include "tests/assetra/core/load_manager/batch_recorder.h"
#include "tests/assetra/core/load_manager/resource_service_fixture.h"
#include "tests/assetra/core/local/local_res_fixture.h"
#include "tests/support/assetra_tessel_test_store.h"
#include "tests/support/event_counter.h"
#include "tests/support/watchdog.h"

namespace {

using assetra::testing::BatchRecorder;
using assetra::testing::LocalResEnvironment;
using assetra::testing::ResourceServiceEnvironment;
using assetra::testing::TestConfigRecord;
using ka::testing::EventCounter;
using Ids = std::vector<std::string>;

// One load as the batch loader handed it to the resource loader.
struct Load {
  std::string resId;
  // Empty for batchLoadWithIds; for a task map it is the value stored under the resource id.
  std::string taskId;
  // Null unless useBatchLoadContext is on, in which case the loads of one batch share one context.
  std::shared_ptr<AssetraBatchLoadContext> context;
  AssetraLoadMode mode;
  AssetraLoadProgressCallback progress;
  // Copies of a Load carry copies of both callbacks, so a test can answer from another thread or
  // after the batch has ended.
  AssetraLoadCompletionCallback completion;
};

// A resource loader whose loads and fetches do what the test scripts:
// complete at once, later, on other threads, with anything, or never. An
// empty id still takes the real loader's road.
class ScriptedResLoader : public AssetraResLoader {
 public:
  using LoadScript = std::function<void(Load&)>;
  using FetchScript =
      std::function<void(const std::string& resId, AssetraLoadCompletionCallback completion)>;

  ScriptedResLoader(const LocalResEnvironment& env,
                    std::shared_ptr<AssetraConfigFetchManager> fetchManager,
                    std::shared_ptr<AssetraLocalResManager> localResManager)
      : AssetraResLoader(env.param(), env.appInfo(), std::move(localResManager),
                         std::move(fetchManager)) {}

  void loadResWithId(std::string resId, std::string taskId,
                     std::shared_ptr<AssetraBatchLoadContext> context, AssetraLoadMode mode,
                     AssetraLoadProgressCallback progress,
                     AssetraLoadCompletionCallback completion) override {
    // The two callbacks are moved because the parameters are not used again; the ids are copied,
    // since resId is still needed for the log entry.
    Load load{resId, taskId, context, mode, std::move(progress), std::move(completion)};
    Log("load " + resId);
    {
      // The lock covers only the list. It must be free again before the script runs, because a
      // script may complete the load at once and so re-enter this class through Log or the next
      // load, and std::mutex is not recursive.
      std::lock_guard<std::mutex> lock(mutex_);
      loads_.push_back(load);
    }
    // Without a script the load is recorded but never answered, so a batch waiting on it would not
    // finish by itself.
    if (loadScript) loadScript(load);
  }
  void fetchResConfigWithId(std::string resId, AssetraLoadCompletionCallback completion) override {
    Log("fetch " + resId);
    // The real loader answers an empty id, even when a script is set, so the tests see its own
    // error for that case. The log entry is written before either road is taken.
    if (resId.empty() || !fetchScript) {
      AssetraResLoader::fetchResConfigWithId(resId, std::move(completion));
      return;
    }
    fetchScript(resId, std::move(completion));
  }

  void Log(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
  }
  Ids Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<Load> Loads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loads_;
  }

  // Neither script is guarded by mutex_: assign them only while no batch is running.
  LoadScript loadScript;
  FetchScript fetchScript;

 private:
  mutable std::mutex mutex_;
  Ids events_;
  std::vector<Load> loads_;
};

// Exposes the fraction rule.
class FractionProbe : public AssetraResBatchLoader {
 public:
  using AssetraResBatchLoader::totalProgressWithMap;
};

// Gives each test its own device id from its name, for example
// device-batch-EmptyBatchesTaskMapsAndEmptyIds. current_test_info() is null outside a running
// test, so a rig has to be built inside a test body.
std::string TestDevice() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("device-batch-") + info->name();
}

// The instance's real collaborators under a scripted resource loader.
class BatchRig {
 public:
  // The test's adjustment runs after the defaults, so its settings win over them. The default
  // nullptr makes an empty function, which the check below skips.
  explicit BatchRig(const std::function<void(AssetraParam&)>& adjust = nullptr)
      : env_([&](AssetraParam& param) {
          param.lumid = TestDevice();
          param.deviceType = "pc";
          param.systemVersion = "12";
          param.startFlags = 0;  // no pulls: the fetch manager is only a collaborator
          if (adjust) adjust(param);
        }),
        fetchManager_(std::make_shared<AssetraConfigFetchManager>(env_.param(), env_.appInfo())),
        loader_(std::make_shared<ScriptedResLoader>(
            env_, fetchManager_,
            std::make_shared<AssetraLocalResManager>(env_.param(), env_.appInfo()))),
        batchLoader_(std::make_shared<AssetraResBatchLoader>(env_.param(), loader_)),
        watchdog_([this] { Watch(); }) {}
  ~BatchRig() {
    {
      // over_ is changed under the mutex so that the watchdog cannot test it, find it false, and
      // then miss the notification before it starts waiting.
      std::lock_guard<std::mutex> lock(watchMutex_);
      over_ = true;
    }
    watchCv_.notify_all();
    // The join must come before hung_ is judged and before any member is destroyed; destroying a
    // std::thread that is still joinable would terminate the program.
    watchdog_.join();
    EXPECT_FALSE(hung_) << "a batch hung: the watchdog released the centre to end it";
    fetchManager_->stop();
  }

  ScriptedResLoader& loader() { return *loader_; }
  AssetraResBatchLoader& batch() { return *batchLoader_; }
  const std::shared_ptr<AssetraResBatchLoader>& batchLoader() { return batchLoader_; }
  const std::shared_ptr<AssetraParam>& param() { return env_.param(); }
  // Runs the task on the instance's simple queue.
  void OnSimpleQueue(std::function<void()> task) {
    env_.param()->mediatorCenter.load()->threadMediator()->dispatchSimpleTask(std::move(task));
  }
  // What Destroy does first: the shared mediator centre goes.
  void ReleaseCentre() { env_.param()->mediatorCenter.store(nullptr); }

 private:
  LocalResEnvironment env_;
  std::shared_ptr<AssetraConfigFetchManager> fetchManager_;
  std::shared_ptr<ScriptedResLoader> loader_;
  std::shared_ptr<AssetraResBatchLoader> batchLoader_;

  // A batch that hangs ends once the centre goes: after 20 s the watchdog
  // releases it, so a regression fails in seconds instead of blocking.
  void Watch() {
    std::unique_lock<std::mutex> lock(watchMutex_);
    // With a predicate, wait_for ignores spurious wake-ups and returns at once if over_ was set
    // before the wait began. It returns false only when the 20 s have passed and the rig is still
    // in use.
    if (watchCv_.wait_for(lock, std::chrono::seconds(20), [this] { return over_; })) return;
    hung_ = true;
    // Unlocked first, so that the release does not run while holding the mutex that the destructor
    // needs.
    lock.unlock();
    ReleaseCentre();
  }
  std::mutex watchMutex_;
  std::condition_variable watchCv_;
  bool over_ = false;
  std::atomic<bool> hung_{false};
  std::thread watchdog_;  // last: it watches the members above
};

std::shared_ptr<AssetraModel> Model(const std::string& id, int version = 1) {
  return TestConfigRecord(id, version);
}

std::shared_ptr<AssetraError> Failure(int code) {
  return AssetraError::errorWithCode(code, "scripted failure");
}

// Three ids with one duplicate must give two loads, "a" before "b" although "b" was listed first.
// The done entries between the load entries show that the second load waits for the first to end.
TEST(AssetraResBatchLoaderTest, LoadsEachDistinctIdInAscendingOrderOneAfterAnother) {
  // Whatever the main-thread switch says: the same calls on the same threads.
  std::vector<std::vector<std::string>> traces;
  for (const bool mainThread : {false, true}) {
    SCOPED_TRACE(mainThread ? "main-thread switch on" : "main-thread switch off");
    BatchRig rig([&](AssetraParam& param) { param.runCallbackOnMainThread = mainThread; });
    ScriptedResLoader& loader = rig.loader();
    // Each load reports half, then completes on the simple queue; "a"
    // fails with a model as well.
    loader.loadScript = [&](Load& load) {
      // The load is captured by value because the reference belongs to a local in loadResWithId,
      // which may have returned by the time the queue runs this task.
      rig.OnSimpleQueue([&loader, load] {
        load.progress(0.5f);
        // Logged before completing: the completion lets the batch move on, so a later entry could
        // land after "load b" and spoil the expected order.
        loader.Log("done " + load.resId);
        if (load.resId == "a") {
          load.completion(false, Failure(2001), Model("a"));
        } else {
          load.completion(true, nullptr, Model(load.resId));
        }
      });
    };
    BatchRecorder recorder;
    rig.batch().batchLoadWithIds({"b", "a", "a"}, AssetraLoadMode::Update, recorder.Progress(),
                                 recorder.Completion());

    // Asserted rather than expected, since the code below indexes the first result.
    ASSERT_EQ(recorder.Results().size(), 1u) << "completed before the call returned";
    EXPECT_EQ(loader.Events(), (Ids{"load a", "done a", "load b", "done b"}));
    for (const Load& load : loader.Loads()) {
      EXPECT_EQ(load.taskId, "");
      EXPECT_EQ(load.mode, AssetraLoadMode::Update);
      EXPECT_EQ(load.context, nullptr) << "the ordering switch is off";
    }
    const BatchRecorder::Result result = recorder.Results()[0];
    // One failed id fails the whole batch, yet "a" stays in both maps: its error does not discard
    // the model delivered with it.
    EXPECT_FALSE(result.success);
    EXPECT_EQ(BatchRecorder::Keys(result.errors), (std::set<std::string>{"a"}));
    EXPECT_EQ(result.errors.at("a")->code(), 2001);
    EXPECT_EQ(BatchRecorder::Keys(result.models), (std::set<std::string>{"a", "b"}));
    // An error with a model counts as one completed resource.
    EXPECT_EQ(recorder.ProgressTrace(), (Ids{"0/2 0.25", "1/2 0.5", "2/2 0.5"}));
    traces.push_back(recorder.Trace());
  }
  EXPECT_EQ(traces[0], traces[1]);
  EXPECT_EQ(traces[0], (Ids{"progress on worker", "progress on worker", "progress on worker",
                            "completion on caller"}));
}

TEST(AssetraResBatchLoaderTest, FractionIsTheMeanOfTheReportsFlooredToHundredths) {
  const struct Case {
    std::map<std::string, double> reports;
    uint32_t total;
    double expected;
  } cases[] = {
      {{{"a", 0.5}, {"b", 0.25}}, 2, 0.37},
      {{{"a", 1.0}}, 3, 0.33},  // resources not heard from count 0
      {{{"a", 1.0}, {"b", 1.0}}, 2, 1.0},
      {{{"a", 0.999}}, 1, 0.99},
      {{}, 2, 0.0},
      {{{"a", 1.0}}, 0, 0.0},  // no total, no share
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(FractionProbe::totalProgressWithMap(c.reports, c.total), c.expected)
        << c.reports.size() << " reports of " << c.total;
  }

  BatchRig rig;
  rig.loader().loadScript = [](Load& load) {
    // Both values are exact in binary, so widening float to double adds no error that could tip
    // the floor to another hundredth.
    load.progress(load.resId == "a" ? 0.5f : 0.25f);
    load.completion(true, nullptr, nullptr);  // a success without a copy is in neither map
  };
  BatchRecorder recorder;
  rig.batch().batchLoadWithIds({"a", "b"}, AssetraLoadMode::Lock, recorder.Progress(),
                               recorder.Completion());
  // The same rule through a whole batch: 0.5 / 2 = 0.25, then 0.75 / 2 = 0.375, cut to 0.37. The
  // final report repeats it with the count at 2.
  EXPECT_EQ(recorder.ProgressTrace(), (Ids{"0/2 0.25", "1/2 0.37", "2/2 0.37"}));
  ASSERT_EQ(recorder.Results().size(), 1u);
  EXPECT_TRUE(recorder.Results()[0].success);
  EXPECT_TRUE(recorder.Results()[0].models.empty());
}

TEST(AssetraResBatchLoaderTest, EmptyBatchesTaskMapsAndEmptyIds) {
  BatchRig rig;
  rig.loader().loadScript = [](Load& load) {
    if (!load.resId.empty()) load.completion(true, nullptr, Model(load.resId));
  };

  BatchRecorder none;
  // With nothing to load the completion still has to arrive exactly once, as a success with empty
  // maps and no progress report before it.
  rig.batch().batchLoadWithIds({}, AssetraLoadMode::Lock, none.Progress(), none.Completion());
  EXPECT_TRUE(rig.loader().Loads().empty());
  EXPECT_TRUE(none.ProgressTrace().empty());
  ASSERT_EQ(none.Results().size(), 1u);
  EXPECT_TRUE(none.Results()[0].success);
  EXPECT_TRUE(none.Results()[0].errors.empty() && none.Results()[0].models.empty());

  BatchRecorder specific;
  // This entry point takes no mode from the caller: the load must arrive in Task mode with the
  // task id from the map.
  rig.batch().batchLoadSpecificWithResAndTaskIdMap({{"a", "t1"}}, specific.Progress(),
                                                   specific.Completion());
  ASSERT_EQ(rig.loader().Loads().size(), 1u);
  EXPECT_EQ(rig.loader().Loads()[0].resId, "a");
  EXPECT_EQ(rig.loader().Loads()[0].taskId, "t1");
  EXPECT_EQ(rig.loader().Loads()[0].mode, AssetraLoadMode::Task);
  ASSERT_EQ(specific.Results().size(), 1u);
  EXPECT_EQ(BatchRecorder::Keys(specific.Results()[0].models), (std::set<std::string>{"a"}));

  // An empty id is a resource of its own, failed by the real loader.
  rig.loader().loadScript = [&rig](Load& load) {
    if (load.resId.empty()) {
      // The qualified call bypasses the override. An ordinary virtual call would log the load
      // again and run this same script without end.
      rig.loader().AssetraResLoader::loadResWithId(load.resId, load.taskId, load.context, load.mode,
                                                   load.progress, load.completion);
    } else {
      load.completion(true, nullptr, Model(load.resId));
    }
  };
  BatchRecorder withEmpty;
  rig.batch().batchLoadWithIds({"a", ""}, AssetraLoadMode::Lock, withEmpty.Progress(),
                               withEmpty.Completion());
  ASSERT_EQ(withEmpty.Results().size(), 1u);
  const BatchRecorder::Result result = withEmpty.Results()[0];
  EXPECT_FALSE(result.success);
  ASSERT_EQ(BatchRecorder::Keys(result.errors), (std::set<std::string>{""}));
  EXPECT_EQ(result.errors.at("")->code(), 1009);
  EXPECT_EQ(BatchRecorder::Keys(result.models), (std::set<std::string>{"a"}));
  // The failed id counts as done, so the count reaches 2 of 2, while the fraction stays 0 because
  // neither load reported any progress.
  EXPECT_EQ(withEmpty.ProgressTrace().back(), "2/2 0");
}

// Unlike a batch load, a batch fetch keeps duplicates: six listed ids, four of them distinct, give
// six fetches in list order.
TEST(AssetraResBatchLoaderTest, BatchFetchGoesInListOrderAndTheLaterResultWins) {
  BatchRig rig;
  std::map<std::string, int> fetches;
  // On another thread: "a" at version 1, then 2; "gone" fails once, then
  // succeeds without a record; "bad" fails.
  rig.loader().fetchScript = [&](const std::string& resId, AssetraLoadCompletionCallback done) {
    // Counted before the thread starts, so the first fetch of an id is 1 and the second 2 however
    // the threads are scheduled.
    const int count = ++fetches[resId];
    // The thread is detached, so it captures by value everything it uses and refers to no local of
    // the test.
    std::thread([resId, count, done] {
      if (resId == "a") {
        done(true, nullptr, Model("a", count));
      } else if (resId == "gone" && count == 2) {
        done(true, nullptr, nullptr);
      } else {
        done(false, Failure(resId == "bad" ? 1005 : 1004), nullptr);
      }
    }).detach();
  };
  BatchRecorder recorder;
  rig.batch().batchFetchResConfigWithIds({"a", "gone", "", "a", "bad", "gone"},
                                         recorder.Completion());
  EXPECT_EQ(rig.loader().Events(),
            (Ids{"fetch a", "fetch gone", "fetch ", "fetch a", "fetch bad", "fetch gone"}));
  ASSERT_EQ(recorder.Results().size(), 1u);
  const BatchRecorder::Result result = recorder.Results()[0];
  // The later success of "gone" does not undo its earlier failure: the id ends up in both maps and
  // the batch as a whole fails.
  EXPECT_FALSE(result.success);
  EXPECT_EQ(BatchRecorder::Keys(result.models), (std::set<std::string>{"a", "gone"}));
  EXPECT_EQ(result.models.at("a")->version, 2);
  // A batch load leaves a success without a model out of the map, but a fetch stores the id with a
  // null pointer. Check that the key exists before reading the value, and the value before using
  // it.
  EXPECT_EQ(result.models.at("gone"), nullptr) << "a success without a record";
  EXPECT_EQ(BatchRecorder::Keys(result.errors), (std::set<std::string>{"", "bad", "gone"}));
  EXPECT_EQ(result.errors.at("")->code(), 1009);
  EXPECT_EQ(result.errors.at("")->userInfo().at("message"), "Invalid res id");
  EXPECT_EQ(result.errors.at("bad")->code(), 1005);

  BatchRecorder empty;
  rig.batch().batchFetchResConfigWithIds({}, empty.Completion());
  ASSERT_EQ(empty.Results().size(), 1u);
  EXPECT_TRUE(empty.Results()[0].success);
}

// Once the gate is on, loads must not wait for one another: "a" can go on only after "c" has
// registered, so starting them in turn would stall on the first.
TEST(AssetraResBatchLoaderTest, WithTheGateEveryLoadStartsAndEarlyEndsReleaseTheOthers) {
  BatchRig rig([](AssetraParam& param) { param.useBatchLoadContext = true; });
  ScriptedResLoader& loader = rig.loader();
  // "c" and "a" download through the gate and complete only once started;
  // "b" ends before any download step (no update needed) and never
  // registers: it used to hold the gate shut for ever.
  const std::map<std::string, int32_t> orders = {{"a", 2}, {"c", 1}};
  loader.loadScript = [&](Load& load) {
    rig.OnSimpleQueue([&, load] {
      const auto order = orders.find(load.resId);
      if (order == orders.end()) {
        // This end must count for the gate as well, since "b" never calls waitDownloadWithResId
        // and the other two would otherwise keep waiting for it.
        load.completion(true, nullptr, nullptr);
        return;
      }
      // The callback is held until the gate lets this id go. "c" with order 1 runs before "a" with
      // order 2, the reverse of the order in which their loads start.
      load.context->waitDownloadWithResId(load.resId, order->second, [&loader, load] {
        loader.Log("download " + load.resId);
        load.progress(1.0f);
        load.completion(true, nullptr, Model(load.resId));
      });
    });
  };
  BatchRecorder recorder;
  rig.batch().batchLoadWithIds({"c", "b", "a"}, AssetraLoadMode::Update, recorder.Progress(),
                               recorder.Completion());

  ASSERT_EQ(recorder.Results().size(), 1u);
  EXPECT_TRUE(recorder.Results()[0].success);
  EXPECT_EQ(BatchRecorder::Keys(recorder.Results()[0].models), (std::set<std::string>{"a", "c"}));
  const Ids events = loader.Events();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(Ids(events.begin(), events.begin() + 3), (Ids{"load a", "load b", "load c"}))
      << "every load starts without waiting for the one before";
  EXPECT_EQ(Ids(events.begin() + 3, events.end()), (Ids{"download c", "download a"}))
      << "the gate still starts downloads in ascending downloadOrder";
  const std::shared_ptr<AssetraBatchLoadContext> gate = loader.Loads()[0].context;
  ASSERT_NE(gate, nullptr);
  for (const Load& load : loader.Loads()) EXPECT_EQ(load.context, gate) << "one gate per batch";
  // Two loads reported 1 and "b" reported nothing: 2 / 3 = 0.666, cut to 0.66, although all three
  // count as done.
  EXPECT_EQ(recorder.ProgressTrace().back(), "3/3 0.66");
}

TEST(AssetraResBatchLoaderTest, ReleasedCentreEndsTheBatchWith10002ForEveryIdNotDone) {
  for (const bool gate : {false, true}) {
    SCOPED_TRACE(gate ? "with the gate" : "one load after another");
    BatchRig rig([&](AssetraParam& param) { param.useBatchLoadContext = gate; });
    // "a" completes, "b" never does (until the test hands it in late).
    std::mutex mutex;
    // Keeps the callbacks of unanswered loads alive beyond the batch, so they can be called late
    // at the end of the test.
    std::vector<Load> pending;
    EventCounter stalled;
    rig.loader().loadScript = [&](Load& load) {
      if (load.resId == "a") {
        load.completion(true, nullptr, Model("a"));
        return;
      }
      std::lock_guard<std::mutex> lock(mutex);
      pending.push_back(load);
      stalled.Add();
    };
    BatchRecorder recorder;
    // The batch call blocks until it ends, so it runs on its own thread and leaves this one free
    // to release the centre.
    std::thread caller([&] {
      rig.batch().batchLoadWithIds({"a", "b", "c"}, AssetraLoadMode::Lock, recorder.Progress(),
                                   recorder.Completion());
    });
    // Waiting for the first stalled load makes sure that the cut comes while the batch is under
    // way, after "a" has completed.
    ASSERT_TRUE(stalled.WaitFor(1));
    rig.ReleaseCentre();
    caller.join();

    ASSERT_EQ(recorder.Results().size(), 1u);
    const BatchRecorder::Result result = recorder.Results()[0];
    EXPECT_FALSE(result.success);
    EXPECT_EQ(BatchRecorder::Keys(result.models), (std::set<std::string>{"a"}));
    // An id that finished before the cut keeps its result. Every other id gets the shutdown error,
    // including "c", which without the gate was never handed to the loader.
    ASSERT_EQ(BatchRecorder::Keys(result.errors), (std::set<std::string>{"b", "c"}));
    for (const auto& [id, error] : result.errors) {
      EXPECT_EQ(error->domain(), "AssetraErrorDomain");
      EXPECT_EQ(error->code(), 10002);
      EXPECT_EQ(error->userInfo().at("message"), "batch load ended: resource client shut down");
    }
    EXPECT_EQ(rig.loader().Loads().size(), gate ? 3u : 2u)
        << "without the gate nothing starts after the cut";

    // Late deliveries reach nothing of the finished call.
    const size_t reports = recorder.ProgressTrace().size();
    std::lock_guard<std::mutex> lock(mutex);
    for (const Load& load : pending) {
      // The batch call has returned and its locals are gone, so whatever these callbacks touch
      // must be kept alive by the callbacks themselves.
      load.progress(0.5f);
      load.completion(true, nullptr, Model(load.resId));
    }
    EXPECT_EQ(recorder.ProgressTrace().size(), reports);
    EXPECT_EQ(recorder.Results().size(), 1u);
  }
}

// A fetch batch follows the same rule as a load batch: "a" keeps its record, "b" is cut while
// waiting, and "c" fails without being fetched.
TEST(AssetraResBatchLoaderTest, ReleasedCentreEndsABatchFetchWith10002ForTheRest) {
  BatchRig rig;
  EventCounter stalled;
  AssetraLoadCompletionCallback late;
  rig.loader().fetchScript = [&](const std::string& resId, AssetraLoadCompletionCallback done) {
    if (resId == "a") {
      done(true, nullptr, Model("a"));
      return;
    }
    // Stored before the counter is raised, so the batch is cut only once the callback is in place.
    // The test calls it after joining the caller thread.
    late = std::move(done);
    stalled.Add();
  };
  BatchRecorder recorder;
  std::thread caller([&] {
    rig.batch().batchFetchResConfigWithIds({"a", "b", "c"}, recorder.Completion());
  });
  ASSERT_TRUE(stalled.WaitFor(1));
  rig.ReleaseCentre();
  caller.join();

  EXPECT_EQ(rig.loader().Events(), (Ids{"fetch a", "fetch b"}));
  ASSERT_EQ(recorder.Results().size(), 1u);
  EXPECT_EQ(BatchRecorder::Keys(recorder.Results()[0].models), (std::set<std::string>{"a"}));
  EXPECT_EQ(BatchRecorder::Keys(recorder.Results()[0].errors), (std::set<std::string>{"b", "c"}));
  EXPECT_EQ(recorder.Results()[0].errors.at("c")->code(), 10002);
  // A success for "b" after the batch has already reported it as failed must not produce a second
  // completion.
  late(true, nullptr, Model("b"));
  EXPECT_EQ(recorder.Results().size(), 1u);
}

// As many batches as the lane has workers can occupy all of them at once. A batch that merely
// blocked its worker would leave no thread for the queued completions it is waiting for.
TEST(AssetraResBatchLoaderTest, BatchesOnEverySimpleWorkerStillRunTheirOwnLoads) {
  BatchRig rig;
  // Every load and fetch completes through the same simple queue that
  // runs the batches.
  rig.loader().loadScript = [&](Load& load) {
    rig.OnSimpleQueue([load] { load.completion(true, nullptr, Model(load.resId)); });
  };
  rig.loader().fetchScript = [&](const std::string& resId, AssetraLoadCompletionCallback done) {
    rig.OnSimpleQueue([resId, done] { done(true, nullptr, Model(resId)); });
  };
  EventCounter finished;
  std::mutex mutex;
  // Sized once up front: the tasks refer to elements by reference, and growing the vector later
  // would move them.
  std::vector<BatchRecorder> recorders(AssetraThreadMediator::kWorkersPerLane);
  for (int i = 0; i < AssetraThreadMediator::kWorkersPerLane; ++i) {
    // The index is copied because the loop variable changes before the task runs, and the shared
    // pointer is copied so that each task holds the batch loader itself.
    rig.OnSimpleQueue([&, i, batch = rig.batchLoader()] {
      if (i % 2 == 0) {
        // A null progress callback is allowed: the caller then gets only the completion.
        batch->batchLoadWithIds({"a", "b"}, AssetraLoadMode::Lock, nullptr,
                                recorders[i].Completion());
      } else {
        batch->batchFetchResConfigWithIds({"a", "b"}, recorders[i].Completion());
      }
      // Raised after the batch call has returned, by which time its completion has run, so the
      // recorders can be read once all tasks are counted.
      finished.Add();
    });
  }
  ASSERT_TRUE(finished.WaitFor(AssetraThreadMediator::kWorkersPerLane))
      << "batches on every worker starved their own loads";
  for (const BatchRecorder& recorder : recorders) {
    ASSERT_EQ(recorder.Results().size(), 1u);
    EXPECT_TRUE(recorder.Results()[0].success);
    EXPECT_EQ(BatchRecorder::Keys(recorder.Results()[0].models), (std::set<std::string>{"a", "b"}));
  }
}

// The default downloader, recording the address of each download it starts.
class StartOrderDownload : public VANTDownloadProtocol {
 public:
  VANTNetworkStatus networkStatus() override {
    return AssetraDownloadImpl::sharedInstance()->networkStatus();
  }
  std::shared_ptr<VANTDownloadTaskProtocol> downloadWithUrl(
      const std::string& url, const std::string& path, VANTDownloadPriority priority,
      VANTDownloadProgress progress, VANTDownloadCompletion completion) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Keeps the part after the last slash, such as "b_3.zip". Without a slash rfind returns
      // npos, and adding 1 wraps to 0, which keeps the whole address.
      started_.push_back(url.substr(url.rfind('/') + 1));
    }
    return AssetraDownloadImpl::sharedInstance()->downloadWithUrl(
        url, path, priority, std::move(progress), std::move(completion));
  }
  Ids Started() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }

 private:
  mutable std::mutex mutex_;
  Ids started_;
};

// The ids sort "a" first while the download orders put "b" first, so the result shows which of the
// two decides when a download starts.
TEST(AssetraResBatchLoaderRealTest, WithTheOrderingSwitchDownloadsStartInDownloadOrder) {
  const auto downloads = std::make_shared<StartOrderDownload>();
  ResourceServiceEnvironment env([&](AssetraParam& param) {
    param.useBatchLoadContext = true;
    param.depends.downloadProtocol = downloads;
  });
  auto a = env.Package("a", 3);
  // Set before publishing, so that the order is part of the record that the pull brings in.
  a->downloadOrder = 2;
  auto b = env.Package("b", 3);
  b->downloadOrder = 1;
  env.PublishAndPull({a, b});
  const auto batch = std::make_shared<AssetraResBatchLoader>(
      env.param(), std::make_shared<AssetraResLoader>(env.param(), env.appInfo(),
                                                      env.localResManager(), env.fetchManager()));
  BatchRecorder recorder;
  {
    // The block limits the watchdog to the batch call, so the checks after it do not count against
    // the 60 seconds.
    const ka::testing::Watchdog watchdog(std::chrono::seconds(60), "the ordered batch load");
    batch->batchLoadWithIds({"a", "b"}, AssetraLoadMode::Update, recorder.Progress(),
                            recorder.Completion());
  }

  ASSERT_EQ(recorder.Results().size(), 1u);
  const BatchRecorder::Result result = recorder.Results()[0];
  // The check for an empty map guards begin(), which must not be dereferenced when the batch
  // failed without listing an error.
  EXPECT_TRUE(result.success) << (result.errors.empty()
                                      ? ""
                                      : result.errors.begin()->second->localizedDescription());
  ASSERT_EQ(BatchRecorder::Keys(result.models), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(result.models.at("a")->version, 3);
  EXPECT_EQ(downloads->Started(), (Ids{"b_3.zip", "a_3.zip"}))
      << "b (order 1) before a (order 2), though a loads first";
  // Holding a download back at the gate must not cause a second request: each package is fetched
  // exactly once.
  EXPECT_EQ(env.FileGets("a_3.zip"), 1);
  EXPECT_EQ(env.FileGets("b_3.zip"), 1);
  ASSERT_FALSE(recorder.ProgressTrace().empty());
  // Both downloads reported 1, so the fraction is (1 + 1) / 2 = 1; here the end of the batch and
  // full progress coincide.
  EXPECT_EQ(recorder.ProgressTrace().back(), "2/2 1");
}

}  // namespace
