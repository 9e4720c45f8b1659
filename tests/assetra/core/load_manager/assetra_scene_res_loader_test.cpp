// The scene loader against the local configuration service: scenes of
// resource records whose packages its file endpoint serves, the real fetch
// manager, resource loader and batch loader (which records what it is
// handed), the default downloader and unzipper.
#include "assetra/core/load_manager/assetra_scene_res_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/config_fetch/assetra_config_fetch_manager.h"
#include "assetra/core/load_manager/assetra_res_loader.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "konfa/deps_impl/network_task.h"
#include "tests/assetra/core/load_manager/batch_recorder.h"
#include "tests/assetra/core/load_manager/resource_service_fixture.h"
#include "tests/support/event_counter.h"

namespace {

using assetra::testing::BatchRecorder;
using assetra::testing::ResourceServiceEnvironment;
using ka::testing::EventCounter;
using Ids = std::vector<std::string>;

constexpr int kScene = 5;
constexpr int kEmptyScene = 7;

// A batch loader that records each id list it is handed, with the mode and
// thread, runs `beforeBatch` (if set), then loads as usual.
class RecordingBatchLoader : public AssetraResBatchLoader {
 public:
  struct Call {
    Ids resIds;
    AssetraLoadMode mode;
    std::thread::id thread;
  };
  using AssetraResBatchLoader::AssetraResBatchLoader;

  void batchLoadWithIds(std::vector<std::string> resIds, AssetraLoadMode mode,
                        AssetraBatchLoadProgressCallback progressCallback,
                        AssetraBatchLoadCompletionCallback completionCallback) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back({resIds, mode, std::this_thread::get_id()});
    }
    if (beforeBatch) beforeBatch();
    AssetraResBatchLoader::batchLoadWithIds(std::move(resIds), mode, std::move(progressCallback),
                                            std::move(completionCallback));
  }
  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  std::function<void()> beforeBatch;

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

class SceneResLoaderTest : public ::testing::Test {
 protected:
  SceneResLoaderTest()
      : batchLoader_(std::make_shared<RecordingBatchLoader>(
            env_.param(),
            std::make_shared<AssetraResLoader>(env_.param(), env_.appInfo(), env_.localResManager(),
                                               env_.fetchManager()))),
        sceneLoader_(std::make_shared<AssetraSceneResLoader>(env_.param(), env_.appInfo(),
                                                             env_.fetchManager(), batchLoader_)) {
    // The scene lists them in this order, which is not the ids' order.
    env_.Publish({env_.Package("c", 2), env_.Package("a", 2), env_.Package("b", 2),
                  env_.Package("other", 2)},
                 {{"c", {kScene}}, {"a", {kScene}}, {"b", {kScene}}});
  }

  // Sets the service fault of every later pull ("none" for none).
  void SetPullFault(const std::string& fault) {
    env_.fetchManager()->setCustomPropertyValue(fault, "service_fault");
  }
  // Starts a scene load whose pull the service holds; returns once the
  // pull has reached it.
  void StartStalledScene(AssetraLoadMode mode, const BatchRecorder& recorder) {
    SetPullFault("stall");
    const size_t sent = env_.service().Requests().size() + 1;
    sceneLoader_->batchLoadWithSceneId(std::to_string(kScene), mode, recorder.Progress(),
                                       recorder.Completion());
    ASSERT_TRUE(env_.service().WaitForRecords(sent)) << "the scene pull reached the service";
    SetPullFault("none");
  }

  ResourceServiceEnvironment env_;
  std::shared_ptr<RecordingBatchLoader> batchLoader_;
  std::shared_ptr<AssetraSceneResLoader> sceneLoader_;
};

TEST_F(SceneResLoaderTest, TheScenesIdsGoToTheBatchAsTheyCameWithTheCallersMode) {
  for (const AssetraLoadMode mode : {AssetraLoadMode::Lock, AssetraLoadMode::Update}) {
    SCOPED_TRACE(mode.name());
    const size_t before = batchLoader_->Calls().size();
    BatchRecorder recorder;
    sceneLoader_->batchLoadWithSceneId(std::to_string(kScene), mode, recorder.Progress(),
                                       recorder.Completion());
    ASSERT_TRUE(recorder.WaitForResult());

    ASSERT_EQ(batchLoader_->Calls().size(), before + 1);
    const RecordingBatchLoader::Call call = batchLoader_->Calls().back();
    EXPECT_EQ(call.resIds, (Ids{"c", "a", "b"}));
    EXPECT_EQ(call.mode, mode);
    const BatchRecorder::Result result = recorder.Results()[0];
    EXPECT_TRUE(result.success) << (result.errors.empty() ? "" : result.errors.begin()->first);
    EXPECT_EQ(BatchRecorder::Keys(result.models), (std::set<std::string>{"a", "b", "c"}));
    EXPECT_EQ(result.thread, call.thread) << "the batch completes on the thread that ran it";
    EXPECT_NE(result.thread, std::this_thread::get_id());
    ASSERT_FALSE(recorder.ProgressTrace().empty());
    EXPECT_EQ(recorder.ProgressTrace().back().rfind("3/3 ", 0), 0u) << "the last report";
  }
}

TEST_F(SceneResLoaderTest, TheBatchRunsOffTheConfigurationClientsThread) {
  // The client has one pull in flight at a time, and sends the next one
  // queued from the thread that reported the last, once its handler has
  // returned. Behind a held key pull, queue the scene pull, then a second
  // key pull: that one goes out only after the scene's handler returns,
  // and the batch waits for it.
  const auto keyPulled = std::make_shared<EventCounter>();
  const auto countPull = [keyPulled](std::shared_ptr<AssetraConfigItem>,
                                     std::shared_ptr<AssetraError>) { keyPulled->Add(); };
  bool freed = false;
  batchLoader_->beforeBatch = [&] { freed = keyPulled->WaitFor(2, std::chrono::seconds(20)); };
  SetPullFault("stall");
  const size_t sent = env_.service().Requests().size() + 1;
  env_.fetchManager()->fetchConfigWithResId("other", "", AssetraLoadMode::RealTimeUpdate,
                                            countPull);
  ASSERT_TRUE(env_.service().WaitForRecords(sent)) << "the held pull reached the service";
  SetPullFault("none");
  BatchRecorder recorder;
  sceneLoader_->batchLoadWithSceneId(std::to_string(kScene), AssetraLoadMode::Lock,
                                     recorder.Progress(), recorder.Completion());
  env_.fetchManager()->fetchConfigWithResId("other", "", AssetraLoadMode::RealTimeUpdate,
                                            countPull);
  env_.service().ReleaseStalls();

  ASSERT_TRUE(recorder.WaitForResult());
  EXPECT_TRUE(freed) << "the configuration client stayed busy while the batch ran";
  EXPECT_TRUE(recorder.Results()[0].success);
  ASSERT_EQ(batchLoader_->Calls().size(), 1u);
  EXPECT_EQ(batchLoader_->Calls()[0].resIds, (Ids{"c", "a", "b"}));
}

TEST_F(SceneResLoaderTest, EmptyIdsFailuresAndEmptyScenes) {
  const struct Case {
    const char* sceneId;
    const char* pullFault;  // "none": the pull succeeds
    const char* domain;
    int code;
    const char* infoKey;
    const char* text;
    bool atOnce;  // on the caller's thread, before the call returns
  } cases[] = {
      {"", "none", "AssetraErrorDomain", 1009, "message", "Invalid sceneId id", true},
      // Not whole numbers: the fetch manager refuses them at once.
      {"abc", "none", "AssetraErrorDomain", 1009, "message", "Invalid sceneId id", true},
      {"12a", "none", "AssetraErrorDomain", 1009, "message", "Invalid sceneId id", true},
      {"5", "status:503", "AssetraLocalResErrorDomain", 200, "LocalizedDescription",
       "RequestBatchRemoteDataByScene fail", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("scene \"") + c.sceneId + "\"");
    SetPullFault(c.pullFault);
    BatchRecorder recorder;
    sceneLoader_->batchLoadWithSceneId(c.sceneId, AssetraLoadMode::Lock, recorder.Progress(),
                                       recorder.Completion());
    if (c.atOnce) {
      ASSERT_EQ(recorder.Results().size(), 1u);
    }
    ASSERT_TRUE(recorder.WaitForResult());
    const BatchRecorder::Result result = recorder.Results()[0];
    EXPECT_EQ(result.thread == std::this_thread::get_id(), c.atOnce);
    EXPECT_FALSE(result.success);
    ASSERT_EQ(BatchRecorder::Keys(result.errors), (std::set<std::string>{""}));
    EXPECT_EQ(result.errors.at("")->domain(), c.domain);
    EXPECT_EQ(result.errors.at("")->code(), c.code);
    EXPECT_EQ(result.errors.at("")->userInfo().at(c.infoKey), c.text);
    EXPECT_TRUE(result.models.empty());
    EXPECT_TRUE(recorder.ProgressTrace().empty());
  }
  SetPullFault("none");

  // A scene without resources: an empty batch, answered at once.
  BatchRecorder empty;
  sceneLoader_->batchLoadWithSceneId(std::to_string(kEmptyScene), AssetraLoadMode::Update,
                                     empty.Progress(), empty.Completion());
  ASSERT_TRUE(empty.WaitForResult());
  EXPECT_TRUE(empty.Results()[0].success);
  EXPECT_TRUE(empty.Results()[0].errors.empty() && empty.Results()[0].models.empty());
  EXPECT_TRUE(empty.ProgressTrace().empty());

  ASSERT_EQ(batchLoader_->Calls().size(), 1u) << "only the empty scene reached the batch loader";
  EXPECT_TRUE(batchLoader_->Calls()[0].resIds.empty());
}

TEST_F(SceneResLoaderTest, ALoaderReleasedWhileItsSceneIsPendingCallsNothing) {
  BatchRecorder recorder;
  StartStalledScene(AssetraLoadMode::Lock, recorder);
  sceneLoader_.reset();
  env_.service().ReleaseStalls();
  ASSERT_TRUE(konfa::WaitForNetworkTasks(30000)) << "the scene's answer was handled";
  EXPECT_TRUE(recorder.Results().empty());
  EXPECT_TRUE(recorder.ProgressTrace().empty());
  EXPECT_TRUE(batchLoader_->Calls().empty());
}

}  // namespace
