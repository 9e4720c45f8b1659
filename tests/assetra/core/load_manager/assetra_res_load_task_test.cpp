/*
 * Drives one load task directly, with no loader or download behind it, to pin down how it keeps
 * and calls its blocks. The tests register progress and completion blocks, report values, complete
 * the task, and compare the calls that arrived with the expected ones. Order and arguments go
 * through a shared journal of strings; the racing test uses plain counters instead. Two tests also
 * read a captured log, because a repeated completion shows up only there. The last two run the
 * task across threads and re-enter it from its own blocks.
 */
#include "assetra/core/load_manager/assetra_res_load_task.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "tests/support/assetra_capture_log.h"
#include "tests/support/assetra_mocks.h"
#include "tests/support/event_counter.h"

namespace {

using assetra::testing::InstallCaptureLog;
using Counter = ka::testing::EventCounter;

// Everything the blocks of one test saw, in order: "<name>:<value>".
struct Journal {
  std::mutex mutex;
  std::vector<std::string> entries;

  void add(std::string entry) {
    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back(std::move(entry));
  }
  // The returned blocks hold a raw pointer to the journal, so it has to outlive each call the task
  // makes to them.
  AssetraLoadProgressCallback progress(const std::string& name) {
    // The value is logged as a whole percentage, cut rather than rounded, so 0.1f from "a" becomes
    // "a:10".
    return [this, name](float value) { add(name + ":" + std::to_string(static_cast<int>(value * 100))); };
  }
  AssetraLoadTaskCompletedBlock completed(const std::string& name) {
    return [this, name](std::shared_ptr<AssetraConfigItem> config, std::shared_ptr<AssetraError> error) {
      // A dash marks a null argument: a record "first" without an error reads "a:done first -".
      add(name + ":done " + (config ? config->id : "-") + " " +
          (error ? std::to_string(error->code()) : "-"));
    };
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries;
  }
};

std::shared_ptr<AssetraConfigItem> record(const std::string& id) {
  auto config = std::make_shared<AssetraConfigItem>();
  config->id = id;
  return config;
}

TEST(AssetraResLoadTaskTest, CallsBlocksInRegistrationOrderAndLateOnesOnlyLaterValues) {
  auto task = std::make_shared<AssetraResLoadTask>("banner");
  EXPECT_EQ(task->resId, "banner");
  EXPECT_EQ(task->progress.load(), 0.0f);
  EXPECT_FALSE(task->isCompleted.load());
  Journal journal;
  task->addBlocks(journal.progress("a"), journal.completed("a"));
  task->addBlocks(nullptr, nullptr);  // a background refresh still shares the task
  task->addBlocks(journal.progress("b"), nullptr);
  task->addBlocks(nullptr, journal.completed("c"));
  task->callProgressBlocksWithProgress(0.1f);
  // Registered after 0.1 was reported, so there must be no "late:10" entry; this pair starts with
  // 0.5.
  task->addBlocks(journal.progress("late"), journal.completed("late"));
  task->callProgressBlocksWithProgress(0.5f);
  EXPECT_EQ(task->progress.load(), 0.5f);
  // Record and error are passed together to show that the task forwards both unchanged and does
  // not pick one.
  task->callCompletedBlocksWithConfig(record("banner"), AssetraError::errorWithCode(2001, "x"));
  EXPECT_TRUE(task->isCompleted.load());
  EXPECT_EQ(journal.seen(),
            (std::vector<std::string>{"a:10", "b:10", "a:50", "b:50", "late:50",
                                      "a:done banner 2001", "c:done banner 2001",
                                      "late:done banner 2001"}));
}

TEST(AssetraResLoadTaskTest, ASecondCompletionOnlyLogs) {
  auto log = InstallCaptureLog();
  auto task = std::make_shared<AssetraResLoadTask>("banner");
  Journal journal;
  task->addBlocks(nullptr, journal.completed("a"));
  task->callCompletedBlocksWithConfig(record("first"), nullptr);
  task->callCompletedBlocksWithConfig(record("second"), AssetraError::errorWithCode(1004, "x"));
  EXPECT_EQ(journal.seen(), std::vector<std::string>{"a:done first -"});
  // One line for two completions: the first is silent and the second is logged. The message is the
  // resource id with the text appended directly, hence no space after "banner".
  ASSERT_EQ(log->Lines().size(), 1u) << log->Text();
  EXPECT_EQ(log->Lines()[0].level, 2);
  EXPECT_EQ(log->Lines()[0].message, "bannercallCompletedBlocksWithConfig finished!!!");
}

TEST(AssetraResLoadTaskTest, RacingCompletionsCallEachBlockOnce) {
  auto log = InstallCaptureLog();
  for (int round = 0; round < 200; ++round) {
    auto task = std::make_shared<AssetraResLoadTask>("r");
    Counter a;
    Counter b;
    task->addBlocks([](float) {}, [&](auto, auto) { a.Add(); });
    task->addBlocks(nullptr, [&](auto, auto) { b.Add(); });
    // Three arrivals open the latch: the two completing threads and the test thread, so all start
    // as close together as possible.
    std::latch go(3);
    auto complete = [&] {
      go.arrive_and_wait();
      task->callCompletedBlocksWithConfig(nullptr, nullptr);
    };
    std::thread first(complete);
    std::thread second(complete);
    // Meanwhile the download step swaps its handle and reports.
    go.arrive_and_wait();
    task->downloadTask.store(std::make_shared<assetra::testing::MockDownloadTask>());
    task->callProgressBlocksWithProgress(0.6f);
    task->downloadTask.store(nullptr);
    // Both joins come before the counters leave scope, since the blocks capture them by reference.
    first.join();
    second.join();
    ASSERT_EQ(a.Count(), 1) << round;
    ASSERT_EQ(b.Count(), 1) << round;
  }
  // Each round has one winner and one loser, and only the loser logs, so 200 rounds leave exactly
  // 200 lines.
  EXPECT_EQ(log->Count("rcallCompletedBlocksWithConfig finished!!!"), 200);
}

TEST(AssetraResLoadTaskTest, ABlockMayAddBlocksToItsOwnTask) {
  // Run where a deadlock fails in seconds instead of hanging the suite.
  struct Shared {
    std::shared_ptr<AssetraResLoadTask> task = std::make_shared<AssetraResLoadTask>("r");
    Journal journal;
    Counter finished;
  };
  auto shared = std::make_shared<Shared>();
  // The thread is detached and owns a copy of the shared state, so a timeout below can end the
  // test while a stuck thread still has valid memory.
  std::thread([shared] {
    // The blocks point at the state the thread keeps alive (no cycle).
    Shared* s = shared.get();
    AssetraResLoadTask& task = *s->task;
    task.addBlocks(
        [s](float) { s->task->addBlocks(s->journal.progress("joined"), nullptr); },
        [s](auto, auto) {
          s->task->addBlocks(nullptr, s->journal.completed("joined"));
          s->journal.add("outer:done");
        });
    task.callProgressBlocksWithProgress(0.2f);
    // The block added during 0.2 hears this value as "joined:30"; the one added during this call
    // hears nothing, as no further progress follows.
    task.callProgressBlocksWithProgress(0.3f);
    task.callCompletedBlocksWithConfig(nullptr, nullptr);
    shared->finished.Add();
  }).detach();
  ASSERT_TRUE(shared->finished.WaitFor(1, std::chrono::seconds(10))) << "a block blocked";
  // Blocks run on copies: one added during a call first hears the next one.
  EXPECT_EQ(shared->journal.seen(), (std::vector<std::string>{"joined:30", "outer:done"}));
}

}  // namespace
