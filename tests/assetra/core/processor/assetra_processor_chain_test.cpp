/*
 * Checks how a chain runs its steps, passes on progress and ends, both inline (isAsync 0) and
 * posted to queues (isAsync 1). Scripted TestStep objects report stages and then complete, hold
 * their completion or throw; a StepRecorder catches what the chain's owner would see, and a
 * capture log catches its log lines. Several tests release the chain, the centre or the step's
 * completion in a chosen order, because the central rule is that the owner gets at most one
 * completion and no progress after it.
 */
#include "assetra/core/processor/assetra_processor_chain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "assetra/core/assetra_center.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/processor/assetra_base_processor.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "tests/assetra/core/processor/block_recorder.h"
#include "tests/support/assetra_capture_log.h"
#include "tests/support/assetra_mocks.h"
#include "tests/support/event_counter.h"

namespace {

using assetra::testing::AssetraCaptureLog;
using assetra::testing::InstallCaptureLog;
using assetra::testing::StepRecorder;
using Counter = ka::testing::EventCounter;
using Lane = AssetraProcessorQueueType;

// What a test step does when it runs.
struct Script {
  bool success = true;
  // May be set together with success = true; the chain then logs the error and still goes on.
  std::shared_ptr<AssetraError> error = nullptr;
  std::vector<int32_t> stages = {};  // reported before the outcome
  bool hold = false;            // keeps its completion for the test to call
  bool throwInstead = false;    // throws instead of completing
  bool throwAfter = false;      // completes, then throws
  Lane lane = Lane::Simple;
};

// A step that follows its Script and notes when and where it ran. It may run on a queue worker
// while the test thread watches it, so the shared members sit behind mutex_ or in the counter.
class TestStep : public AssetraBaseProcessor {
 public:
  explicit TestStep(Script script) : script_(std::move(script)) {}

  void processWithParam(std::shared_ptr<AssetraProcessorParam> stepParam, int32_t isAsync,
                        AssetraProcessorProgressBlock progress,
                        AssetraProcessorCompletionBlock completion) override {
    // Has to come first: the base class keeps the param that finish() hands back and the progress
    // block behind the stage reports. completion is copied, not moved, because it is still needed
    // below.
    AssetraBaseProcessor::processWithParam(stepParam, isAsync, std::move(progress), completion);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      thread_ = std::this_thread::get_id();
    }
    for (int32_t stage : script_.stages) reportStageWithError(stage, nullptr);
    if (script_.throwInstead) throw std::runtime_error("step exploded");
    if (script_.hold) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stored before ran_ is raised, so a test that returned from waitRan() can rely on
        // finish() finding it.
        held_ = std::move(completion);
      }
      ran_.Add();
    } else {
      ran_.Add();  // before the outcome, which may end the chain
      completion(script_.success, script_.error, stepParam);
    }
    // Reached on the hold path as well as after a completion, as both branches above fall through
    // to it.
    if (script_.throwAfter) throw std::runtime_error("thrown after completing");
  }
  Lane queueType() override { return script_.lane; }

  // Calls the held completion on the calling thread.
  void finish(bool success, std::shared_ptr<AssetraError> error = nullptr) {
    AssetraProcessorCompletionBlock completion;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Copied under the lock and called after it is released, because the call can run the rest
      // of the chain on this thread.
      completion = held_;
    }
    ASSERT_TRUE(completion) << "the step has not run";
    // Passes the base class's param, which is the object given to processWithParam.
    completion(success, std::move(error), param);
  }
  bool waitRan() { return ran_.WaitFor(1); }
  int runs() const { return ran_.Count(); }
  std::thread::id thread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_;
  }

 private:
  // Never changes after construction, so worker threads read it without the mutex.
  const Script script_;
  Counter ran_;
  std::mutex mutex_;
  AssetraProcessorCompletionBlock held_;
  std::thread::id thread_;
};

std::shared_ptr<TestStep> step(Script script = {}) {
  return std::make_shared<TestStep>(std::move(script));
}

class AssetraProcessorChainTest : public ::testing::Test {
 protected:
  void SetUp() override { install(); }

  // Puts a fresh log and param in place. Loops call it again per round so that line counts start
  // from zero. The optional function can change the AssetraParam, for example its thread pool.
  void install(const std::function<void(AssetraParam&)>& adjust = nullptr) {
    log_ = InstallCaptureLog(adjust);
    param_ = std::make_shared<AssetraProcessorParam>();
    // Read after InstallCaptureLog, so the param_ of this test refers to the setup just installed.
    param_->assetraParam = AssetraCenter::sharedInstance()->param();
    param_->resId = "r";
  }

  // Keep the returned pointer while the chain is running. Posted work holds the chain only weakly,
  // so dropping it early means that no completion ever comes.
  std::shared_ptr<AssetraProcessorChain> start(std::vector<std::shared_ptr<TestStep>> steps,
                                               int32_t isAsync, StepRecorder* outcome) {
    // A vector of TestStep pointers does not convert to a vector of protocol pointers, so the
    // elements are converted one by one through the iterators.
    std::vector<std::shared_ptr<AssetraProcessorProtocol>> list(steps.begin(), steps.end());
    auto chain = std::make_shared<AssetraProcessorChain>(std::move(list));
    chain->startWithParam(param_, isAsync, outcome->progressBlock(), outcome->completionBlock());
    return chain;
  }

  std::shared_ptr<AssetraCaptureLog> log_;
  std::shared_ptr<AssetraProcessorParam> param_;
};

// With no step there is nothing to post, so even isAsync 1 completes before start returns, with a
// single 1.0.
TEST_F(AssetraProcessorChainTest, AnEmptyChainCompletesInsideStart) {
  for (int32_t isAsync : {0, 1}) {
    SCOPED_TRACE(isAsync);
    StepRecorder outcome;
    auto chain = start({}, isAsync, &outcome);
    ASSERT_EQ(outcome.count(), 1u);
    EXPECT_EQ(outcome.progress(), std::vector<float>{1.0f});
    EXPECT_TRUE(outcome.success());
    EXPECT_EQ(outcome.error(), nullptr);
    EXPECT_EQ(outcome.param(), param_);
  }
}

// Each row scripts the first step and states what the owner sees and what is logged. The second
// step is a plain success, so whether it ran shows whether the chain went on.
TEST_F(AssetraProcessorChainTest, OutcomesOfTheSteps) {
  const auto described = AssetraError::errorWithCode(1005, "bad record");
  // Carries no user info and therefore no description, which is what keeps the chain from logging
  // it.
  const auto silent = std::make_shared<AssetraError>("AssetraErrorDomain", 7, AssetraError::UserInfo{});
  const struct Case {
    const char* why;
    Script first;
    bool secondRuns;
    bool success;
    std::shared_ptr<AssetraError> error;
    std::vector<float> progress;
    int errorLines;
    // Counts the "endWithParam" lines, which appear when the chain stops before its last step.
    // Success with an error gives one error line and none of these, while a bare failure gives the
    // reverse.
    int endLines;
  } cases[] = {
      {"both succeed", {.stages = {1}}, true, true, nullptr, {0.1f, 1.0f}, 0, 0},
      {"a failing first step ends the chain with its error",
       {.success = false, .error = described, .stages = {1}}, false, false, described,
       {0.1f, 1.0f}, 1, 1},
      {"success with a described error goes on",
       {.success = true, .error = described}, true, true, nullptr, {1.0f}, 1, 0},
      {"failure without an error ends early as a success",
       {.success = false}, false, true, nullptr, {1.0f}, 0, 1},
      {"an error without a description is not logged",
       {.success = false, .error = silent}, false, false, silent, {1.0f}, 0, 1},
      {"a step that throws fails with 10002", {.throwInstead = true}, false, false, nullptr,
       {1.0f}, 1, 1},
  };
  for (int32_t isAsync : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.why) + (isAsync ? " (async)" : " (inline)"));
      install();
      auto first = step(c.first);
      auto second = step();
      StepRecorder outcome;
      auto chain = start({first, second}, isAsync, &outcome);
      // Checked before any wait: inline, the whole chain has run on the test's own thread by now.
      if (!isAsync) {
        EXPECT_EQ(outcome.count(), 1u) << "ended inside startWithParam";
        EXPECT_EQ(outcome.thread(), std::this_thread::get_id());
      }
      ASSERT_TRUE(outcome.waitCompleted());
      EXPECT_EQ(second->runs(), c.secondRuns ? 1 : 0);
      EXPECT_EQ(outcome.count(), 1u);
      EXPECT_EQ(outcome.success(), c.success);
      EXPECT_EQ(outcome.param(), param_);
      // The chain creates this error itself from the exception text, so the table holds null for
      // it and the fields are compared instead.
      if (c.first.throwInstead) {
        ASSERT_NE(outcome.error(), nullptr);
        EXPECT_EQ(outcome.error()->code(), 10002);
        EXPECT_EQ(outcome.error()->localizedDescription(), "step exploded");
      } else {
        // Compares pointers: the step's own error object must come through. In the row where
        // success carries an error, null is expected, so that error is logged but not handed on.
        EXPECT_EQ(outcome.error(), c.error);
      }
      EXPECT_EQ(outcome.progress(), c.progress);
      EXPECT_EQ(log_->Count("ProcessChain Error: "), c.errorLines) << log_->Text();
      EXPECT_EQ(log_->Count("AssetraProcessorChain endWithParam"), c.endLines) << log_->Text();
      for (const auto& line : log_->Lines()) {
        // rfind with position 0 can match only at the start, so this is a test for the prefix.
        if (line.message.rfind("ProcessChain Error: ", 0) == 0) {
          EXPECT_EQ(line.level, 4);
          EXPECT_EQ(line.message, "ProcessChain Error: " +
                                      (c.first.throwInstead ? std::string("step exploded")
                                                            : c.first.error->localizedDescription()));
        }
        if (line.message == "AssetraProcessorChain endWithParam") {
          EXPECT_EQ(line.level, 2);
        }
      }
      // An exception has to be caught by the chain and must not travel up to the queue that ran
      // the task.
      EXPECT_FALSE(log_->Contains("AssetraOperationQueue error")) << "nothing left a queue task";
    }
  }
}

// A host pool that records the lane of every task and runs them when the
// test pumps it.
class RecordingPool : public assetra::testing::MockThreadPool {
 public:
  // Each dispatch call only stores its task under a lane name, so nothing runs until pump() and
  // the test thread decides when.
  RecordingPool() {
    using ::testing::_;
    using ::testing::Invoke;
    ON_CALL(*this, dispatchSimpleTask(_)).WillByDefault(Invoke([this](auto t) { push("simple", t); }));
    ON_CALL(*this, dispatchUtilityTask(_)).WillByDefault(Invoke([this](auto t) { push("utility", t); }));
    ON_CALL(*this, dispatchIOTask(_)).WillByDefault(Invoke([this](auto t) { push("io", t); }));
  }
  // Runs queued tasks, first in first out, until none is left.
  void pump() {
    while (true) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tasks_.empty()) return;
        // The task leaves the queue under the lock but runs after it is released. A running step
        // posts its successor through push(), which takes the same mutex and would otherwise
        // deadlock.
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // A task posted by this one is found on the next turn of the loop, so one pump() carries a
      // chain through to its end.
      task();
    }
  }
  std::vector<std::string> lanes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lanes_;
  }

 private:
  void push(const char* lane, std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    lanes_.push_back(lane);
    tasks_.push_back(std::move(task));
  }
  std::mutex mutex_;
  std::vector<std::string> lanes_;
  std::deque<std::function<void()>> tasks_;
};

// Five steps go through a pool that only records. A lane is chosen when a step is posted, and a
// step is posted when the one before it has completed, so the list grows step by step.
TEST_F(AssetraProcessorChainTest, EachStepRunsOnTheLaneItNames) {
  auto pool = std::make_shared<::testing::NiceMock<RecordingPool>>();
  // Replaces the host's thread pool, so queued work goes to the recording pool and not to real
  // threads.
  install([&](AssetraParam& p) { p.depends.threadPoolProtocol = pool; });
  auto steps = std::vector<std::shared_ptr<TestStep>>{
      step({.lane = Lane::Utility}), step({.lane = Lane::Simple}), step({.lane = Lane::IO}),
      step({.lane = static_cast<Lane>(7)}), step({.lane = Lane::IO})};
  StepRecorder outcome;
  auto chain = start(steps, 1, &outcome);
  EXPECT_EQ(pool->lanes(), std::vector<std::string>{"utility"}) << "the first step is posted";
  // Still 0, because the first step is posted as well and not run inside startWithParam.
  EXPECT_EQ(steps[0]->runs(), 0);
  pool->pump();
  // The fourth step names a lane value outside the known ones, 7, and lands on "simple".
  EXPECT_EQ(pool->lanes(),
            (std::vector<std::string>{"utility", "simple", "io", "simple", "io"}));
  EXPECT_EQ(outcome.count(), 1u);
  EXPECT_TRUE(outcome.success());

  // With the flag off nothing is posted, whatever the lanes.
  StepRecorder inlineOutcome;
  auto inlineChain = start({step({.lane = Lane::IO}), step({.lane = Lane::Utility})}, 0,
                           &inlineOutcome);
  EXPECT_EQ(inlineOutcome.count(), 1u);
  // Still the five entries from the first chain, so the inline run dispatched nothing.
  EXPECT_EQ(pool->lanes().size(), 5u);
}

// A null entry counts as an early end and not as an error: the owner sees success, and the steps
// behind it do not run.
TEST_F(AssetraProcessorChainTest, AnEmptyEntryEndsTheChain) {
  auto last = step();
  std::vector<std::shared_ptr<AssetraProcessorProtocol>> list{step(), nullptr, last};
  auto chain = std::make_shared<AssetraProcessorChain>(list);
  StepRecorder outcome;
  chain->startWithParam(param_, 1, outcome.progressBlock(), outcome.completionBlock());
  ASSERT_TRUE(outcome.waitCompleted());
  EXPECT_TRUE(outcome.success());
  EXPECT_EQ(last->runs(), 0);
}

// Letting go of a chain is the way to abandon it. The step under way may still finish, but its
// result then reaches neither the owner nor the next step.
TEST_F(AssetraProcessorChainTest, ReleasingARunningChainCallsNoCompletion) {
  for (int32_t isAsync : {0, 1}) {
    SCOPED_TRACE(isAsync);
    // The held completion keeps the step open, so the release below falls between its start and
    // its outcome.
    auto first = step({.stages = {5}, .hold = true});
    auto second = step();
    StepRecorder outcome;
    auto chain = start({first, second}, isAsync, &outcome);
    ASSERT_TRUE(first->waitRan());
    EXPECT_EQ(outcome.progress(), std::vector<float>{0.5f});
    std::weak_ptr<AssetraProcessorChain> watch = chain;
    // The test's pointer is the last strong one. If a step or a queued task held another, the
    // chain would outlive its owner.
    chain.reset();
    EXPECT_TRUE(watch.expired()) << "posted work holds the chain only weakly";

    // The test still owns the step, so it can go on reporting, as a download would that has not
    // noticed the release.
    first->reportStageProgress(6, 1, 2);
    first->finish(false, AssetraError::errorWithCode(2001, "download failed"));
    // Safe to read at once, since finish() ran the held completion on this thread.
    EXPECT_EQ(outcome.count(), 0u);
    EXPECT_EQ(second->runs(), 0);
    EXPECT_EQ(outcome.progress(), std::vector<float>{0.5f});
    EXPECT_TRUE(log_->Contains("ProcessChain Error: download failed"))
        << "the step's error is still logged";
  }
}

// The owner drops its only reference from within the completion block. The chain must stay alive
// until that block has returned, or it would be destroyed while its own code is on the stack.
TEST_F(AssetraProcessorChainTest, AnOwnerMayReleaseTheChainInsideItsBlocks) {
  for (int32_t isAsync : {0, 1}) {
    SCOPED_TRACE(isAsync);
    auto chain = std::make_shared<AssetraProcessorChain>(
        std::vector<std::shared_ptr<AssetraProcessorProtocol>>{step(), step()});
    std::shared_ptr<AssetraProcessorChain> owner = chain;
    std::weak_ptr<AssetraProcessorChain> watch = chain;
    // Leaves owner as the only strong reference and watch as an observer that does not prolong the
    // chain's life.
    chain.reset();
    Counter done;
    std::vector<float> progress;
    bool alive = false;
    owner->startWithParam(
        param_, isAsync,
        [&](float value) { progress.push_back(value); },
        [&](bool success, std::shared_ptr<AssetraError>, std::shared_ptr<AssetraProcessorParam>) {
          owner.reset();  // the registry drops the task's chain here
          alive = !watch.expired();
          EXPECT_TRUE(success);
          // Comes last because in the async round this block runs on a worker, and the test thread
          // reads alive and progress as soon as the wait ends.
          done.Add();
        });
    ASSERT_TRUE(done.WaitFor(1));
    EXPECT_TRUE(alive) << "the chain holds itself while it ends";
    EXPECT_EQ(progress, std::vector<float>{1.0f});
    // Checked inline only: in the async round the worker may still be on its way out of the block
    // when the test thread gets here.
    if (!isAsync) {
      EXPECT_TRUE(watch.expired()) << "and lets go once they return";
    }
  }
}

// The outcome given first stands. A later throw from the same step is logged, but it neither turns
// success into failure nor ends the chain a second time.
TEST_F(AssetraProcessorChainTest, AStepThatCompletesThenThrowsEndsOnce) {
  for (int32_t isAsync : {0, 1}) {
    SCOPED_TRACE(isAsync);
    install();
    auto first = step({.throwAfter = true, .lane = Lane::Utility});
    // The last step throws too, which covers a throw after the chain has already ended.
    auto last = step({.throwAfter = true, .lane = Lane::Utility});
    StepRecorder outcome;
    auto chain = start({first, last}, isAsync, &outcome);
    ASSERT_TRUE(outcome.waitCompleted());
    ASSERT_TRUE(last->waitRan());
    EXPECT_EQ(outcome.count(), 1u) << "the first outcome holds";
    EXPECT_TRUE(outcome.success());
    EXPECT_EQ(outcome.error(), nullptr);

    // Both throws were logged, and no exception reached the queue: its
    // workers all live on and serve four held steps at once.
    // Lines logged from a worker may come just after the outcome.
    EXPECT_TRUE(log_->WaitFor("ProcessChain Error: thrown after completing", 2,
                              std::chrono::seconds(5)))
        << log_->Text();
    EXPECT_FALSE(log_->Contains("AssetraOperationQueue error"));
    if (isAsync) {
      std::vector<std::shared_ptr<TestStep>> held;
      std::vector<std::shared_ptr<AssetraProcessorChain>> chains;
      StepRecorder others[4];
      for (StepRecorder& o : others) {
        held.push_back(step({.hold = true, .lane = Lane::Utility}));
        chains.push_back(start({held.back()}, 1, &o));
      }
      for (auto& h : held) ASSERT_TRUE(h->waitRan());
      for (auto& h : held) h->finish(true);
      // finish() completed each chain's only step on this thread, and the chain ended inside that
      // call, so the counts need no wait.
      for (StepRecorder& o : others) EXPECT_EQ(o.count(), 1u);
    }
  }
}

// A step may report only while it is the running one. Its completion closes its progress, even
// though the step object and its block live on.
TEST_F(AssetraProcessorChainTest, ProgressAfterAStepsCompletionIsDropped) {
  for (int32_t isAsync : {0, 1}) {
    SCOPED_TRACE(isAsync);
    auto first = step({.stages = {5}});
    auto last = step({.stages = {10}, .hold = true});
    StepRecorder outcome;
    auto chain = start({first, last}, isAsync, &outcome);
    ASSERT_TRUE(last->waitRan());
    // first has completed and last is running, so this value must not show up between those of
    // last.
    first->reportStageProgress(6, 1, 2);  // a cancelled download still reporting
    // Still counts, because last holds its completion. Stage 11 gives 0.95 even with a total of 0.
    last->reportStageProgress(11, 0, 0);
    last->finish(true);
    ASSERT_EQ(outcome.count(), 1u);
    last->reportStageProgress(6, 3, 4);
    first->reportStageWithError(7, nullptr);
    // 0.5 is stage 5 of first, 0.9 and 0.95 are stages 10 and 11 of last, and 1.0 is the chain's
    // end. The three late reports leave no trace.
    EXPECT_EQ(outcome.progress(), (std::vector<float>{0.5f, 0.9f, 0.95f, 1.0f}));
  }
}

TEST_F(AssetraProcessorChainTest, ProgressFromAnotherThreadNeverFollowsTheEnd) {
  // A download thread keeps reporting while the step completes elsewhere.
  for (int round = 0; round < 20; ++round) {
    auto only = step({.hold = true});
    StepRecorder outcome;
    auto chain = start({only}, 1, &outcome);
    ASSERT_TRUE(only->waitRan());
    std::thread reporter([&] {
      // Up to 200 reports compete with the finish() call on the test thread. How many get through
      // is left open.
      for (int i = 0; i < 200; ++i) only->reportStageProgress(6, i, 200);
    });
    only->finish(true);
    // Joined before the values are read, so a report arriving too late would be in the list and
    // seen.
    reporter.join();
    const std::vector<float> seen = outcome.progress();
    // Guards the call to back() below, which is undefined on an empty vector.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 1.0f);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1.0f), 1);
  }
}

// Without a mediator centre an async chain has no queues to post to. It then fails with 10002 on
// the thread it is on, where otherwise the owner would wait for an answer that never comes.
TEST_F(AssetraProcessorChainTest, AReleasedMediatorCentreEndsTheChainAtOnce) {
  // A step that completes on its own thread after an instance's Destroy
  // released the shared centre: nothing is posted, the chain ends there.
  auto first = step({.hold = true, .lane = Lane::IO});
  auto second = step();
  StepRecorder outcome;
  auto chain = start({first, second}, 1, &outcome);
  ASSERT_TRUE(first->waitRan());
  param_->assetraParam->mediatorCenter.store(nullptr);  // stops and joins the queues
  // Uses a thread of its own so that the check below can tell where the chain ended; the join
  // makes the recorder ready to read.
  std::thread([&] { first->finish(true); }).join();
  ASSERT_EQ(outcome.count(), 1u);
  EXPECT_NE(outcome.thread(), std::this_thread::get_id());
  EXPECT_FALSE(outcome.success());
  ASSERT_NE(outcome.error(), nullptr);
  EXPECT_EQ(outcome.error()->code(), 10002);
  EXPECT_THAT(outcome.error()->localizedDescription(), ::testing::HasSubstr("AssetraMediatorCenter"));
  EXPECT_EQ(second->runs(), 0);

  // Starting without a centre ends inside the call; inline needs none.
  StepRecorder refused;
  // The centre is still null from the store above. The returned chain may be dropped here, as it
  // has ended before start returns.
  start({step()}, 1, &refused);
  ASSERT_EQ(refused.count(), 1u);
  EXPECT_EQ(refused.error()->code(), 10002);
  // A refused start still closes with 1.0, so progress reaching 1.0 says that the chain ended and
  // not that it succeeded.
  EXPECT_EQ(refused.progress(), std::vector<float>{1.0f});
  StepRecorder inlineOutcome;
  start({step(), step()}, 0, &inlineOutcome);
  ASSERT_EQ(inlineOutcome.count(), 1u);
  EXPECT_TRUE(inlineOutcome.success());
  EXPECT_EQ(inlineOutcome.error(), nullptr);

  // So does a record whose parameters are gone altogether.
  param_->assetraParam = nullptr;
  // Inline steps need no centre, but this start is async, so a null assetraParam gives the same
  // 10002 inside the call.
  StepRecorder noRecord;
  start({step()}, 1, &noRecord);
  ASSERT_EQ(noRecord.count(), 1u);
  EXPECT_EQ(noRecord.error()->code(), 10002);
}

// A step running a nested chain, the way the try-download step does.
class NestingStep : public AssetraBaseProcessor {
 public:
  explicit NestingStep(std::vector<std::shared_ptr<AssetraProcessorProtocol>> inner)
      : nested_(std::make_shared<AssetraProcessorChain>(std::move(inner))) {}
  void processWithParam(std::shared_ptr<AssetraProcessorParam> stepParam, int32_t isAsync,
                        AssetraProcessorProgressBlock progress,
                        AssetraProcessorCompletionBlock completion) override {
    // Both blocks are copied, because the lambdas below capture them once more.
    AssetraBaseProcessor::processWithParam(stepParam, isAsync, progress, completion);
    // The nested chain's completion becomes this step's outcome, so the outer chain moves on only
    // when the inner one has ended.
    nested_->startWithParam(
        stepParam, isAsync, [progress](float value) { progress(value); },
        [completion](bool success, std::shared_ptr<AssetraError> error,
                     std::shared_ptr<AssetraProcessorParam> p) { completion(success, error, p); });
  }

 private:
  // Owned by the step, which keeps the nested chain alive while its steps are posted, as queued
  // work alone would not.
  std::shared_ptr<AssetraProcessorChain> nested_;
};

// Progress and outcome of the inner chain pass through NestingStep to the outer one, including the
// inner chain's closing 1.0.
TEST_F(AssetraProcessorChainTest, ANestedChainReportsItsEndIntoTheOuterChain) {
  for (int32_t isAsync : {0, 1}) {
    SCOPED_TRACE(isAsync);
    auto after = step({.stages = {11}});
    std::vector<std::shared_ptr<AssetraProcessorProtocol>> outer{
        std::make_shared<NestingStep>(std::vector<std::shared_ptr<AssetraProcessorProtocol>>{
            step({.stages = {5}, .lane = Lane::Utility}), step({.stages = {7}})}),
        after};
    auto chain = std::make_shared<AssetraProcessorChain>(outer);
    StepRecorder outcome;
    chain->startWithParam(param_, isAsync, outcome.progressBlock(), outcome.completionBlock());
    ASSERT_TRUE(outcome.waitCompleted());
    // The inner steps give 0.5 and 0.8 and the inner end 1.0; then the outer step gives 0.95 and
    // the outer end 1.0. With a nested chain the values can therefore fall, and the first 1.0 is
    // not the end.
    EXPECT_EQ(outcome.progress(), (std::vector<float>{0.5f, 0.8f, 1.0f, 0.95f, 1.0f}));
    EXPECT_TRUE(outcome.success());
    EXPECT_EQ(after->runs(), 1);
  }
}

}  // namespace
