/*
 * Drives the config fetch step, the return step and the recipe that chains the two against a
 * service environment whose client already holds "banner" version 3. A test builds a step param
 * from a resource id and a load mode, runs the step or chain with a recorder's blocks, then reads
 * the recorded outcome, the progress values and the configItem left in the param. That item is the
 * hand-over between the steps: the fetch stores it, and the return step turns its presence into
 * success and its absence into error 1004.
 */
#include "assetra/core/processor/assetra_config_fetch_processor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/processor/assetra_processor_chain.h"
#include "assetra/core/processor/assetra_processor_chain_recipes.h"
#include "assetra/core/processor/assetra_return_fetched_config_processor.h"
#include "tests/assetra/core/load_manager/resource_service_fixture.h"
#include "tests/assetra/core/processor/block_recorder.h"
#include "tests/support/config_service.h"

namespace {

using assetra::testing::IsAssetraError;
using assetra::testing::ResourceServiceEnvironment;
using assetra::testing::StepRecorder;
using assetra::testing::TestConfigRecord;

// Marks a row that expects a null error pointer. It is kept apart from 0, because an error object
// with code 0 is a valid outcome here.
constexpr int kNoError = -1;
constexpr int kAnyFailure = -2;  // an error with a code other than 0

class AssetraConfigFetchProcessorTest : public ::testing::Test {
 protected:
  // The configuration client holds "banner" version 3.
  void SetUp() override { env_.PublishAndPull({TestConfigRecord("banner", 3)}); }

  // Built anew for each test, since gtest creates a fresh fixture object per test; rows inside one
  // test share it.
  ResourceServiceEnvironment env_;
};

// Checks how load mode and held data decide whether the step answers from the client or waits for
// a pull, and what it leaves in the param each time.
TEST_F(AssetraConfigFetchProcessorTest, StoresTheRecordOrFailsWithTheErrorReceived) {
  struct Case {
    const char* name;
    std::string resId;
    AssetraLoadMode mode;
    std::function<void(ResourceServiceEnvironment&)> before;
    bool success;
    int errorCode;  // kNoError: no error object
    int storedVersion;  // -1: configItem stays empty
    bool answersInside;  // completes before processWithParam returns
  };
  // Row order matters, because env_ is shared. The first two rows need version 3 still held, so
  // they stand before the row that publishes version 4.
  const Case cases[] = {
      {"a held record", "banner", AssetraLoadMode::Update, nullptr, true, kNoError, 3, true},
      {"a held record in Task mode", "banner", AssetraLoadMode::Task, nullptr, true, kNoError, 3,
       true},
      // The pull's code-0 error goes on with the pulled record.
      {"RealTimeUpdate asks the service", "banner", AssetraLoadMode::RealTimeUpdate,
       [](ResourceServiceEnvironment& env) { env.Publish({TestConfigRecord("banner", 4)}); },
       true, 0, 4, false},
      {"nothing held for the id", "unknown", AssetraLoadMode::Update, nullptr, false, 1004, -1,
       false},
      {"nothing held in Task mode", "unknown", AssetraLoadMode::Task, nullptr, false, 1004, -1,
       false},
      // Last: every later pull fails. The held record comes back with the
      // failed pull's code, and is not taken.
      {"a failed pull", "banner", AssetraLoadMode::RealTimeUpdate,
       [](ResourceServiceEnvironment& env) {
         // Makes the service answer with a failure while "banner" is still held, which separates a
         // failed pull from an id nobody knows: the code is then not fixed, and configItem must
         // still stay empty.
         env.fetchManager()->setCustomPropertyValue("status:500", "service_fault");
       },
       false, kAnyFailure, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) c.before(env_);
    const auto step = std::make_shared<AssetraConfigFetchProcessor>();
    const auto param = env_.StepParam(c.resId, c.mode, "task-1");
    StepRecorder recorder;
    step->processWithParam(param, 1, recorder.progressBlock(), recorder.completionBlock());
    // Read before any wait, so it shows whether the completion came during the call itself.
    EXPECT_EQ(!recorder.completions().empty(), c.answersInside);
    ASSERT_TRUE(recorder.waitCompleted());
    const StepRecorder::Completion done = recorder.only();
    EXPECT_EQ(done.success, c.success);
    // The completion must hand back the same param object, not a copy, since the checks below and
    // later steps read configItem from it.
    EXPECT_EQ(done.param, param);
    if (c.errorCode == kNoError) {
      EXPECT_EQ(done.error, nullptr);
    } else if (c.errorCode == kAnyFailure) {
      ASSERT_NE(done.error, nullptr);
      EXPECT_NE(done.error->code(), 0);
    } else {
      // Covers the code-0 row and the 1004 rows. Just the 1004 rows pass a text to compare; the
      // other passes null.
      EXPECT_TRUE(IsAssetraError(done.error, c.errorCode,
                                 c.errorCode == 1004 ? "接口返回数据为空" : nullptr));
    }
    if (c.storedVersion < 0) {
      EXPECT_EQ(param->configItem, nullptr);
    } else {
      ASSERT_NE(param->configItem, nullptr);
      EXPECT_EQ(param->configItem->version, c.storedVersion);
    }
    // An answer from held data arrives on the calling thread, while one that needed the service
    // arrives on another thread.
    EXPECT_EQ(done.thread == std::this_thread::get_id(), c.answersInside);
    // Success reports just the start, 0.0. A failure adds 0.1, the value the return step reports
    // when it gets to run.
    EXPECT_EQ(recorder.progress(),
              c.success ? std::vector<float>{0.0f} : (std::vector<float>{0.0f, 0.1f}));
  }
  EXPECT_EQ(AssetraConfigFetchProcessor().queueType(), AssetraProcessorQueueType::Utility);
}

// The step must not outlive its owner's interest: once the last reference is gone, a late answer
// may touch neither the blocks nor the param.
TEST_F(AssetraConfigFetchProcessorTest, AStepReleasedBeforeTheAnswerReportsNothingMore) {
  env_.fetchManager()->setCustomPropertyValue("stall", "service_fault");
  // Counts the requests already recorded, so the wait below is for this pull and not for the one
  // made in SetUp.
  const size_t sent = env_.service().Requests().size() + 1;
  auto step = std::make_shared<AssetraConfigFetchProcessor>();
  const auto param = env_.StepParam("banner", AssetraLoadMode::RealTimeUpdate);
  StepRecorder recorder;
  step->processWithParam(param, 1, recorder.progressBlock(), recorder.completionBlock());
  ASSERT_TRUE(env_.service().WaitForRecords(sent)) << "the pull reached the service";
  // Drops the only reference the test holds while the answer is still stalled. Releasing the stall
  // first would let the answer win.
  step.reset();
  env_.service().ReleaseStalls();
  // Without this wait the empty recorder would prove nothing, as the answer could still be on its
  // way.
  ASSERT_TRUE(ka::testing::WaitForNetworkIdle());
  EXPECT_TRUE(recorder.completions().empty());
  EXPECT_EQ(recorder.progress(), std::vector<float>{0.0f}) << "only the start";
  EXPECT_EQ(param->configItem, nullptr);
}

// The step decides by param->configItem alone: the test changes nothing else between the two
// rounds.
TEST_F(AssetraConfigFetchProcessorTest, ReturnStepEndsWithTheRecordOr1004) {
  for (const bool withRecord : {true, false}) {
    SCOPED_TRACE(withRecord ? "a record" : "no record");
    AssetraReturnFetchedConfigProcessor step;
    const auto param = env_.StepParam("banner", AssetraLoadMode::FetchConfig);
    if (withRecord) param->configItem = TestConfigRecord("banner", 3);
    StepRecorder recorder;
    step.processWithParam(param, 1, recorder.progressBlock(), recorder.completionBlock());
    // Read without waiting, so the step has to complete inside processWithParam even though
    // isAsync is 1.
    const StepRecorder::Completion done = recorder.only();
    EXPECT_EQ(done.success, withRecord);
    if (withRecord) {
      EXPECT_EQ(done.error, nullptr);
    } else {
      EXPECT_TRUE(IsAssetraError(done.error, 1004, "接口返回数据为空"));
    }
    // The value 0.1 is reported in both rounds, whether a record is there or not.
    EXPECT_EQ(recorder.progress(), std::vector<float>{0.1f});
    EXPECT_EQ(step.queueType(), AssetraProcessorQueueType::Simple);
  }
}

// Runs the whole recipe, so the values of both steps and the chain's own closing 1.0 appear in one
// list.
TEST_F(AssetraConfigFetchProcessorTest, FetchConfigRecipeReportsStartFetchAndEnd) {
  struct Case {
    const char* name;
    std::string resId;
    bool success;
  };
  for (const Case& c : {Case{"held", "banner", true}, Case{"unknown", "unknown", false}}) {
    SCOPED_TRACE(c.name);
    const auto chain = makeFetchConfigProcessorChain();
    const auto param = env_.StepParam(c.resId, AssetraLoadMode::FetchConfig);
    StepRecorder recorder;
    chain->startWithParam(param, 1, recorder.progressBlock(), recorder.completionBlock());
    ASSERT_TRUE(recorder.waitCompleted());
    const StepRecorder::Completion done = recorder.only();
    EXPECT_EQ(done.success, c.success);
    if (c.success) {
      EXPECT_EQ(done.error, nullptr);
      ASSERT_NE(param->configItem, nullptr);
      EXPECT_EQ(param->configItem->version, 3);
      // 0.0 comes from the fetch, 0.1 from the return step and 1.0 from the chain as it ends.
      EXPECT_EQ(recorder.progress(), (std::vector<float>{0.0f, 0.1f, 1.0f}));
    } else {
      // The fetch's own failure: the return step never runs.
      EXPECT_TRUE(IsAssetraError(done.error, 1004, "接口返回数据为空"));
      // The list equals the one for success, but 0.1 now comes from the failing fetch itself.
      // Progress alone therefore cannot tell the two outcomes apart.
      EXPECT_EQ(recorder.progress(), (std::vector<float>{0.0f, 0.1f, 1.0f}));
    }
  }
}

}  // namespace
