#include "assetra/core/mediator/thread/assetra_operation_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "assetra/core/mediator/thread/assetra_thread_mediator.h"
#include "tests/support/assetra_capture_log.h"
#include "tests/support/assetra_mocks.h"
#include "tests/support/event_counter.h"

namespace {

using Event = ka::testing::EventCounter;
using Counter = ka::testing::EventCounter;

// Sets its event when destroyed: shows that a task was dropped.
struct DropSignal {
  explicit DropSignal(Event* event) : event(event) {}
  ~DropSignal() { event->Add(); }
  Event* event;
};

// Task bodies that record their start and wait for their own release.
class GatedTasks {
 public:
  explicit GatedTasks(int count) : gates_(count) {}

  std::function<void()> task(int index) {
    return [this, index] {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        started_.push_back(index);
        maxRunning_ = std::max(maxRunning_, ++running_);
      }
      startedCount_.Add();
      gates_[index].WaitFor(1);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
      }
      finishedCount_.Add();
    };
  }
  void release(int index) { gates_[index].Add(); }
  std::vector<int> started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }
  int maxRunning() {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxRunning_;
  }
  Counter& startedCount() { return startedCount_; }
  Counter& finishedCount() { return finishedCount_; }

 private:
  std::vector<Event> gates_;
  std::mutex mutex_;
  std::vector<int> started_;
  int running_ = 0;
  int maxRunning_ = 0;
  Counter startedCount_;
  Counter finishedCount_;
};

TEST(AssetraOperationQueueTest, StartsTasksInOrderFourAtATime) {
  GatedTasks tasks(10);
  AssetraOperationQueue queue("q", 4);
  for (int i = 0; i < 10; ++i) queue.enqueue(tasks.task(i));

  ASSERT_TRUE(tasks.startedCount().WaitFor(4)) << "four workers run at once";
  std::vector<int> first = tasks.started();
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<int>{0, 1, 2, 3}));
  // Each release frees one worker, which takes the oldest waiting task.
  for (int i = 0; i < 6; ++i) {
    tasks.release(i);
    ASSERT_TRUE(tasks.startedCount().WaitFor(5 + i));
    EXPECT_EQ(tasks.started().back(), 4 + i);
  }
  for (int i = 6; i < 10; ++i) tasks.release(i);
  ASSERT_TRUE(tasks.finishedCount().WaitFor(10));
  EXPECT_EQ(tasks.maxRunning(), 4);
}

TEST(AssetraOperationQueueTest, OneWorkerRunsTasksStrictlyInOrder) {
  std::vector<int> order;
  Counter done;
  AssetraOperationQueue queue("one", 1);
  for (int i = 0; i < 50; ++i) {
    queue.enqueue([&, i] {
      order.push_back(i);
      done.Add();
    });
  }
  ASSERT_TRUE(done.WaitFor(50));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(AssetraOperationQueueTest, StopDropsPendingTasksAndWaitsForRunningOnes) {
  GatedTasks running(1);
  Event pendingDropped;
  Event pendingRan;
  Event destroyed;
  auto queue = std::make_unique<AssetraOperationQueue>("stop", 1);
  AssetraOperationQueue* raw = queue.get();
  queue->enqueue(running.task(0));
  ASSERT_TRUE(running.startedCount().WaitFor(1));
  // Dropping it enqueues again: it must be destroyed outside the lock,
  // and what it enqueues after the stop is dropped.
  auto signal = std::make_shared<DropSignal>(&pendingDropped);
  queue->enqueue([signal, raw, &pendingRan] {
    pendingRan.Add();
    raw->enqueue([&pendingRan] { pendingRan.Add(); });
  });
  struct EnqueueOnDrop {
    AssetraOperationQueue* queue;
    Event* ran;
    ~EnqueueOnDrop() {
      queue->enqueue([ran = ran] { ran->Add(); });
    }
  };
  auto reenter = std::make_shared<EnqueueOnDrop>(EnqueueOnDrop{raw, &pendingRan});
  queue->enqueue([reenter] {});
  signal.reset();
  reenter.reset();

  std::thread destroyer([&] {
    queue.reset();
    destroyed.Add();
  });
  ASSERT_TRUE(pendingDropped.WaitFor(1)) << "pending tasks go at once";
  EXPECT_FALSE(destroyed.Count() > 0) << "the running task is still waited for";
  running.release(0);
  ASSERT_TRUE(destroyed.WaitFor(1));
  destroyer.join();
  EXPECT_FALSE(pendingRan.Count() > 0);
  EXPECT_EQ(running.finishedCount().Count(), 1);
}

TEST(AssetraOperationQueueTest, WithoutWorkersTasksWaitUntilDropped) {
  Event dropped;
  Event ran;
  {
    AssetraOperationQueue queue("idle", 0);
    auto signal = std::make_shared<DropSignal>(&dropped);
    queue.enqueue([signal, &ran] { ran.Add(); });
  }
  EXPECT_TRUE(dropped.Count() > 0);
  EXPECT_FALSE(ran.Count() > 0);

  Event late;
  AssetraOperationQueue stopped("stopped", 2);
  stopped.stop();
  stopped.enqueue([&late] { late.Add(); });
  stopped.join();
  EXPECT_FALSE(late.Count() > 0) << "a task after stop is dropped";
}

TEST(AssetraOperationQueueTest, ThrowingTasksAreLoggedAndTheWorkerGoesOn) {
  auto log = assetra::testing::InstallCaptureLog();
  Event after;
  {
    AssetraOperationQueue queue("throws", 1);
    queue.enqueue([] { throw std::runtime_error("boom"); });
    queue.enqueue([] { throw 42; });
    queue.enqueue(std::function<void()>());
    queue.enqueue([&after] { after.Add(); });
    ASSERT_TRUE(after.WaitFor(1));
  }
  EXPECT_EQ(log->Count("AssetraOperationQueue error: boom"), 1) << log->Text();
  EXPECT_EQ(log->Count("AssetraOperationQueue error: unknown exception"), 1) << log->Text();
  EXPECT_EQ(log->Count("AssetraOperationQueue error: "), 3) << "the empty task too";
  for (const auto& line : log->Lines()) {
    if (line.message.find("AssetraOperationQueue error") == std::string::npos) continue;
    EXPECT_EQ(line.level, 4);
    EXPECT_EQ(line.function, "AssetraOperationQueue::workerThread");
  }
}

TEST(AssetraOperationQueueTest, ATaskMayReleaseTheLastReferenceToItsQueue) {
  // Once inside the task body, once when the finished task is destroyed.
  for (bool inBody : {true, false}) {
    SCOPED_TRACE(inBody ? "released in the body" : "released with the task");
    Event go;
    Event done;
    auto queue = std::make_shared<AssetraOperationQueue>("self", 4);
    queue->enqueue([holder = std::make_shared<std::shared_ptr<AssetraOperationQueue>>(queue),
                    &go, &done, inBody]() mutable {
      go.WaitFor(1);
      if (inBody) holder->reset();
      struct SetOnDestroy {
        Event* event;
        ~SetOnDestroy() { event->Add(); }
      };
      // Marks the end of the body; the queue may die after it.
      SetOnDestroy mark{&done};
    });
    queue.reset();
    go.Add();
    ASSERT_TRUE(done.WaitFor(1));
  }
}

// Two gated tasks on a one-worker queue: the second starts only once the
// first is released.
::testing::AssertionResult RunsOneTaskAtATime(AssetraOperationQueue& queue) {
  GatedTasks tasks(2);
  queue.enqueue(tasks.task(0));
  queue.enqueue(tasks.task(1));
  if (!tasks.startedCount().WaitFor(1)) return ::testing::AssertionFailure() << "nothing ran";
  tasks.release(0);
  if (!tasks.startedCount().WaitFor(2)) return ::testing::AssertionFailure() << "one ran";
  tasks.release(1);
  if (!tasks.finishedCount().WaitFor(2)) return ::testing::AssertionFailure() << "not finished";
  if (tasks.maxRunning() != 1) {
    return ::testing::AssertionFailure() << tasks.maxRunning() << " ran at once";
  }
  return ::testing::AssertionSuccess();
}

TEST(AssetraOperationQueueTest, ABlockedWorkerMarkRunsOneExtraWorkerWhileHeld) {
  Event innerRan;
  Event outerDone;
  std::thread::id outerThread;
  std::thread::id innerThread;
  AssetraOperationQueue queue("marked", 1);
  // The only worker waits for a task of its own queue.
  queue.enqueue([&] {
    outerThread = std::this_thread::get_id();
    {
      const AssetraOperationQueue::BlockedWorkerMark blocked;
      queue.enqueue([&] {
        innerThread = std::this_thread::get_id();
        innerRan.Add();
      });
      innerRan.WaitFor(1);
    }
    outerDone.Add();
  });
  ASSERT_TRUE(innerRan.WaitFor(1)) << "the blocked worker's queue ran the task it waits for";
  ASSERT_TRUE(outerDone.WaitFor(1));
  EXPECT_NE(innerThread, outerThread);

  EXPECT_TRUE(RunsOneTaskAtATime(queue)) << "once the mark is gone, so is the extra worker";
}

TEST(AssetraOperationQueueTest, AMarkOffTheQueuesWorkersChangesNothing) {
  AssetraOperationQueue queue("unmarked", 1);
  const AssetraOperationQueue::BlockedWorkerMark notAWorker;
  EXPECT_TRUE(RunsOneTaskAtATime(queue));
}

TEST(AssetraOperationQueueTest, DestroyingTheQueueWaitsForItsExtraWorkers) {
  GatedTasks tasks(2);
  Event destroyed;
  auto queue = std::make_unique<AssetraOperationQueue>("extra", 1);
  AssetraOperationQueue* raw = queue.get();
  queue->enqueue([&, raw] {
    const AssetraOperationQueue::BlockedWorkerMark blocked;
    raw->enqueue(tasks.task(1));  // runs on the extra worker
    tasks.task(0)();
  });
  ASSERT_TRUE(tasks.startedCount().WaitFor(2));
  std::thread destroyer([&] {
    queue.reset();
    destroyed.Add();
  });
  tasks.release(0);
  ASSERT_TRUE(tasks.finishedCount().WaitFor(1));
  EXPECT_FALSE(destroyed.WaitFor(1, std::chrono::milliseconds(200)))
      << "the extra worker's task still runs";
  tasks.release(1);
  ASSERT_TRUE(destroyed.WaitFor(1));
  destroyer.join();
  EXPECT_EQ(tasks.finishedCount().Count(), 2);
}

TEST(AssetraThreadMediatorTest, RunsEachLaneOnItsOwnWorkers) {
  Event simpleSaw;
  Event ioRan;
  Counter done;
  std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> ranOn(3);
  {
    AssetraThreadMediator mediator(nullptr);
    // The simple task waits for the io task: the lanes run side by side.
    mediator.dispatchSimpleTask([&] {
      ranOn[0] = std::this_thread::get_id();
      simpleSaw.Add();
      ioRan.WaitFor(1);
      done.Add();
    });
    ASSERT_TRUE(simpleSaw.WaitFor(1));
    mediator.dispatchUtilityTask([&] {
      ranOn[1] = std::this_thread::get_id();
      done.Add();
    });
    mediator.dispatchIOTask([&] {
      ranOn[2] = std::this_thread::get_id();
      ioRan.Add();
      done.Add();
    });
    ASSERT_TRUE(done.WaitFor(3));
  }
  for (const std::thread::id& id : ranOn) EXPECT_NE(id, caller);
}

TEST(AssetraThreadMediatorTest, AnInjectedPoolTakesEveryLane) {
  auto pool = std::make_shared<::testing::StrictMock<assetra::testing::MockThreadPool>>();
  int ran = 0;
  EXPECT_CALL(*pool, dispatchSimpleTask(::testing::_)).WillOnce([&](auto task) { task(); });
  EXPECT_CALL(*pool, dispatchUtilityTask(::testing::_)).WillOnce([&](auto task) { task(); });
  EXPECT_CALL(*pool, dispatchIOTask(::testing::_)).WillOnce([&](auto task) { task(); });
  AssetraThreadMediator mediator(pool);
  mediator.dispatchSimpleTask([&] { ran += 1; });
  mediator.dispatchUtilityTask([&] { ran += 10; });
  mediator.dispatchIOTask([&] { ran += 100; });
  EXPECT_EQ(ran, 111) << "each task reached the pool's slot of its lane, on this thread";
}

TEST(AssetraThreadMediatorTest, StopsEveryLaneBeforeJoiningAny) {
  GatedTasks blockers(AssetraThreadMediator::kWorkersPerLane + 1);
  Event pendingDropped;
  Event destroyed;
  auto mediator = std::make_unique<AssetraThreadMediator>(nullptr);
  // The io lane is busy; every simple worker is busy and one task waits.
  mediator->dispatchIOTask(blockers.task(0));
  for (int i = 1; i <= AssetraThreadMediator::kWorkersPerLane; ++i) {
    mediator->dispatchSimpleTask(blockers.task(i));
  }
  ASSERT_TRUE(blockers.startedCount().WaitFor(AssetraThreadMediator::kWorkersPerLane + 1));
  auto signal = std::make_shared<DropSignal>(&pendingDropped);
  mediator->dispatchSimpleTask([signal] {});
  signal.reset();

  std::thread destroyer([&] {
    mediator.reset();
    destroyed.Add();
  });
  // While the io lane is still being joined, the simple lane has stopped.
  ASSERT_TRUE(pendingDropped.WaitFor(1));
  EXPECT_FALSE(destroyed.Count() > 0);
  for (int i = 0; i <= AssetraThreadMediator::kWorkersPerLane; ++i) blockers.release(i);
  ASSERT_TRUE(destroyed.WaitFor(1));
  destroyer.join();
}

}  // namespace
