/*
 * Checks the gate that makes a batch's downloads start in a fixed order. A context is told the
 * batch's ids, then each id either registers a start block with an order or is removed; when no id
 * is left undecided, the blocks run in ascending order inside the call that settled the last one.
 * Starts supplies blocks that log their id, so a test can compare the exact sequence after each
 * call.
 */
#include "assetra/core/load_manager/assetra_batch_load_context.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/assetra_capture_log.h"

namespace {

using assetra::testing::InstallCaptureLog;

// The ids whose downloads started, in start order. "boom" throws after
// being recorded.
struct Starts {
  // Needed by the test in which two threads register at once, where a start block may run on
  // either.
  std::mutex mutex;
  std::vector<std::string> ids;

  std::function<void()> startBlock(const std::string& id) {
    return [this, id] {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ids.push_back(id);
      }
      // Comes after the recording, so the attempt shows in the list. The text reappears in the log
      // line that the first test expects.
      if (id == "boom") throw std::runtime_error("no downloader");
    };
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return ids;
  }
};

using Ids = std::vector<std::string>;

// In the first case the batch b, a, a and an empty id has two entries. Waiting with a starts
// nothing, the empty id starts at once as a stranger to the batch, and b opens the gate, giving
// "", a, b.
TEST(AssetraBatchLoadContextTest, OpensOnceEveryEntryIsReadyOrGone) {
  struct Op {
    enum Kind { kWait, kRemove } kind;
    std::string id;
    int32_t order;
    Ids startedAfter;  // every start so far, in order, once the call returned
  };
  const struct Case {
    const char* why;
    Ids batch;
    std::vector<Op> ops;
  } cases[] = {
      {"duplicates collapse and an empty id is no entry",
       {"b", "a", "a", ""},
       {{Op::kWait, "a", 1, {}}, {Op::kWait, "", 0, {""}}, {Op::kWait, "b", 2, {"", "a", "b"}}}},
      {"ascending order, whatever the registration order",
       {"a", "b"},
       {{Op::kWait, "a", 2, {}}, {Op::kWait, "b", 1, {"b", "a"}}}},
      {"a Preload entry (-1) starts before order 0",
       {"a", "b"},
       {{Op::kWait, "b", 0, {}}, {Op::kWait, "a", -1, {"a", "b"}}}},
      {"a removal opens the gate",
       {"a", "b"},
       {{Op::kWait, "a", 0, {}}, {Op::kRemove, "b", 0, {"a"}}}},
      {"an empty or unknown removal changes nothing",
       {"a", "b"},
       {{Op::kWait, "a", 0, {}},
        {Op::kRemove, "", 0, {}},
        {Op::kRemove, "z", 0, {}},
        {Op::kWait, "b", 1, {"a", "b"}}}},
      {"removing every entry starts nothing", {"a"}, {{Op::kRemove, "a", 0, {}}}},
      {"an unknown id starts before the call returns",
       {"a"},
       {{Op::kWait, "z", 5, {"z"}}, {Op::kWait, "a", 0, {"z", "a"}}}},
      {"a released gate starts a later registration at once",
       {"a"},
       {{Op::kWait, "a", 0, {"a"}}, {Op::kWait, "a", 0, {"a", "a"}}}},
      {"a throwing start does not stop the later ones",
       {"boom", "b", "c"},
       {{Op::kWait, "c", 2, {}}, {Op::kWait, "boom", 0, {}}, {Op::kRemove, "x", 0, {}},
        {Op::kWait, "b", 1, {"boom", "b", "c"}}}},
  };
  auto log = InstallCaptureLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto context = std::make_shared<AssetraBatchLoadContext>();
    context->addWaitTasksWithResIds(c.batch);
    Starts starts;
    for (const Op& op : c.ops) {
      if (op.kind == Op::kWait) {
        context->waitDownloadWithResId(op.id, op.order, starts.startBlock(op.id));
      } else {
        context->removeWaitTaskWithResId(op.id);
      }
      // Compared after each operation and not just at the end, so a start that comes too early
      // fails as surely as one that is missing.
      ASSERT_EQ(starts.seen(), op.startedAfter) << "after " << (op.kind == Op::kWait ? "wait " : "remove ") << op.id;
    }
  }
  // An ASSERT, because the checks below index the first log line and need one to exist. Only one
  // case has a throwing start, hence a count of 1 over the whole table.
  ASSERT_EQ(log->Count("boom"), 1) << log->Text();
  EXPECT_EQ(log->Lines()[0].level, 4);
  EXPECT_EQ(log->Lines()[0].message, "start download of boom failed: no downloader");
}

TEST(AssetraBatchLoadContextTest, AddingIdsTwiceKeepsRegisteredEntries) {
  auto context = std::make_shared<AssetraBatchLoadContext>();
  Starts starts;
  context->addWaitTasksWithResIds({"a", "b"});
  context->waitDownloadWithResId("a", 0, starts.startBlock("a"));
  // If this second add reset a to unregistered, the gate would still be waiting for it after b and
  // c, and nothing would start.
  context->addWaitTasksWithResIds({"a", "c"});
  context->addWaitTasksWithResIds({});
  context->waitDownloadWithResId("c", 2, starts.startBlock("c"));
  context->waitDownloadWithResId("b", 1, starts.startBlock("b"));
  EXPECT_EQ(starts.seen(), (Ids{"a", "b", "c"})) << "a's registration survived the second add";
}

TEST(AssetraBatchLoadContextTest, TwoLastRegistrationsAtOnceStartEachDownloadOnce) {
  // Whether the two calls really overlap is up to the scheduler, so the race is tried many times.
  for (int round = 0; round < 300; ++round) {
    auto context = std::make_shared<AssetraBatchLoadContext>();
    context->addWaitTasksWithResIds({"a", "b", "c"});
    Starts starts;
    // With c already registered, whichever of a and b comes second opens the gate.
    context->waitDownloadWithResId("c", 3, starts.startBlock("c"));
    std::latch go(2);
    std::thread first([&] {
      go.arrive_and_wait();
      context->waitDownloadWithResId("a", 1, starts.startBlock("a"));
    });
    std::thread second([&] {
      go.arrive_and_wait();
      context->waitDownloadWithResId("b", 2, starts.startBlock("b"));
    });
    first.join();
    second.join();
    // Exact equality rules out a lost start, a double start and a wrong order, whichever thread
    // opened the gate.
    ASSERT_EQ(starts.seen(), (Ids{"a", "b", "c"})) << round;
  }
}

}  // namespace
