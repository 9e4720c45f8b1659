/*
 * Exercises the file downloader against a hand-driven transfer implementation, checking its limit
 * of four running transfers, its first-come order for waiting ones, and how endings and failures
 * reach the caller. The fixture injects a FakeDownload through the parameters; a test starts
 * transfers with download() and later ends them by index, in the order in which the fake saw them
 * start. Ending one runs the downloader's own completion, which frees a slot, may start waiting
 * transfers, and reports to an Outcome. Indices therefore follow start order, not the order of the
 * download() calls in a test.
 */
#include "assetra/core/download/assetra_file_downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"
#include "tests/support/assetra_capture_log.h"
#include "tests/support/event_counter.h"

namespace {

using Counter = ka::testing::EventCounter;

// Counts the cancel calls and gives a fixed answer, but ends nothing itself: a test that cancels
// must still call complete for the transfer's completion to run.
class FakeTask : public VANTDownloadTaskProtocol {
 public:
  explicit FakeTask(bool answer) : answer_(answer) {}
  bool cancel() override {
    ++cancels;
    return answer_;
  }
  int cancels = 0;

 private:
  const bool answer_;
};

// A download implementation whose transfers end when the test says, on a
// thread of the test's choice; some behaviours end them inside the call.
class FakeDownload : public VANTDownloadProtocol {
 public:
  // kHold also applies to a URL that matches no prefix. The two inline modes call the completion
  // before downloadWithUrl returns, and kThreaded ends the transfer on a detached thread, so
  // before or after the return.
  enum class Mode { kHold, kCompleteInline, kCompleteInlineNoHandle, kNoHandle, kThrow, kThreaded };

  VANTNetworkStatus networkStatus() override { return VANTNetworkStatusReachableViaWiFi; }

  std::shared_ptr<VANTDownloadTaskProtocol> downloadWithUrl(
      const std::string& url, const std::string&, VANTDownloadPriority,
      VANTDownloadProgress progress, VANTDownloadCompletion completion) override {
    // Counts the calls nested on one thread. Being thread_local, calls that merely overlap on
    // different threads do not add up, so a depth above 1 means that a start happened inside
    // another start.
    thread_local int depth = 0;
    ++depth;
    // The destructor lowers the depth on each way out, including the throw below, so a refused
    // start does not distort later measurements on the same thread.
    struct Leave {
      int* depth;
      ~Leave() { --*depth; }
    } leave{&depth};
    const Mode mode = modeFor(url);
    // Thrown before anything is recorded: a refused transfer gets no index and does not count as
    // running.
    if (mode == Mode::kThrow) throw std::runtime_error("refused " + url);
    auto task = std::make_shared<FakeTask>(cancelAnswer);
    size_t index;
    {
      // The index, the counters and the stored completion change under one lock, and before any
      // mode can end the transfer, because complete() looks the completion up by this index.
      std::lock_guard<std::mutex> lock(mutex_);
      maxDepth_ = std::max(maxDepth_, depth);
      maxRunning_ = std::max(maxRunning_, ++running_);
      index = transfers_.size();
      transfers_.push_back({url, std::move(completion), task});
    }
    if (progress) progress(1, 2);
    switch (mode) {
      case Mode::kCompleteInline:
        complete(index, 0, nullptr);
        return task;
      case Mode::kCompleteInlineNoHandle:
        complete(index, 1000, AssetraError::errorWithCode(1000, "bad address"));
        return nullptr;
      case Mode::kNoHandle:
        // The stored completion is not called here, so whatever the caller hears must come from
        // the downloader itself.
        return nullptr;
      case Mode::kThreaded:
        std::thread([this, index] { complete(index, 0, nullptr); }).detach();
        return task;
      default:
        return task;
    }
  }

  // Ends transfer `index` on the calling thread.
  void complete(size_t index, int code, std::shared_ptr<AssetraError> error) {
    // The completion is moved out under the lock but called after it is released. It may start the
    // next transfer, which enters downloadWithUrl on this same thread and locks mutex_ again;
    // calling it under the lock would deadlock.
    VANTDownloadCompletion completion;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      completion = std::move(transfers_[index].completion);
      // Lowered before the completion runs, so a transfer started from inside it takes the count
      // from 3 back to 4 and not to 5.
      --running_;
    }
    if (completion) completion(code, std::move(error));
  }
  // Ends transfer `index` on a thread of its own, and waits for that.
  void completeOnOwnThread(size_t index, int code, std::shared_ptr<AssetraError> error = nullptr) {
    // Because of the join, the completion and whatever it started on that thread have finished
    // when this returns, so tests can check the results without waiting. It also makes the
    // captures by reference valid.
    std::thread([&] { complete(index, code, error); }).join();
  }

  void setMode(const std::string& urlPrefix, Mode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    modes_[urlPrefix] = mode;
  }
  std::vector<std::string> startedUrls() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> urls;
    for (const auto& t : transfers_) urls.push_back(t.url);
    return urls;
  }
  std::shared_ptr<FakeTask> task(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return transfers_[index].task;
  }
  int maxRunning() {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxRunning_;
  }
  int maxDepth() {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxDepth_;
  }

  // Copied into each task when its transfer starts, so a change affects only transfers that start
  // later.
  bool cancelAnswer = true;

 private:
  struct Transfer {
    std::string url;
    VANTDownloadCompletion completion;
    std::shared_ptr<FakeTask> task;
  };
  Mode modeFor(const std::string& url) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [prefix, mode] : modes_) {
      // A prefix test: rfind from position 0 can match only at the start, so "x" covers "x0" to
      // "x5". If several prefixes match, the first in key order wins.
      if (url.rfind(prefix, 0) == 0) return mode;
    }
    return Mode::kHold;
  }

  std::mutex mutex_;
  std::map<std::string, Mode> modes_;
  std::vector<Transfer> transfers_;
  int running_ = 0;
  int maxRunning_ = 0;
  int maxDepth_ = 0;
};

// What one caller's completion saw.
struct Outcome {
  std::mutex mutex;
  std::vector<int> codes;
  std::vector<std::shared_ptr<AssetraError>> errors;
  std::vector<std::thread::id> threads;
  Counter calls;

  // The callback holds a plain pointer to this Outcome, which must therefore outlive the transfers
  // it was given to. One Outcome may serve many transfers on several threads, hence the mutex.
  VANTDownloadCompletion completion() {
    return [this](int code, std::shared_ptr<AssetraError> error) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        codes.push_back(code);
        errors.push_back(std::move(error));
        threads.push_back(std::this_thread::get_id());
      }
      // Counted last, after the vectors are filled, so a test that has seen the count finds the
      // matching entries.
      calls.Add();
    };
  }
};

// The members are public because the case lambdas below reach them through a reference to this
// class, which protected access from a derived test class would not allow.
class AssetraFileDownloaderTest : public ::testing::Test {
 public:
  void SetUp() override {
    fake_ = std::make_shared<FakeDownload>();
    param_ = std::make_shared<AssetraParam>();
    param_->depends.kvStorageFactoryProtocol =
        std::make_shared<assetra::testing::NullKVStorageFactory>();
    param_->depends.downloadProtocol = fake_;
    param_->initMediatorCenter();
    downloader_ = std::make_shared<AssetraFileDownloader>();
    downloader_->setParam(param_);
  }

  std::shared_ptr<AssetraFileDownloadToken> download(const std::string& url, Outcome* outcome) {
    // The fake ignores the destination path, so nothing is written under /tmp.
    return downloader_->downloadWithUrl(url, "/tmp/" + url, VANTDownloadPriorityDefault, nullptr,
                                        outcome->completion());
  }

  std::shared_ptr<FakeDownload> fake_;
  std::shared_ptr<AssetraParam> param_;
  std::shared_ptr<AssetraFileDownloader> downloader_;
};

TEST_F(AssetraFileDownloaderTest, StartsFourInOrderAndTheNextWhenOneEnds) {
  // u0 to u3 take the four slots and u4 and u5 wait. Ending index 2 starts u4 as index 4, and
  // ending index 0 starts u5 as index 5.
  Outcome outcomes[6];
  for (int i = 0; i < 6; ++i) download("u" + std::to_string(i), &outcomes[i]);
  EXPECT_EQ(fake_->startedUrls(), (std::vector<std::string>{"u0", "u1", "u2", "u3"}));
  EXPECT_EQ(downloader_->runningCount(), 4u);
  EXPECT_EQ(downloader_->pendingCount(), 2u);

  // A failure ends the transfer like a success: its code and error pass
  // through unchanged, and its slot goes to the oldest waiting transfer.
  auto failure = AssetraError::errorWithCode(1001, "transfer failed");
  fake_->completeOnOwnThread(2, 1001, failure);
  EXPECT_EQ(outcomes[2].codes, std::vector<int>{1001});
  EXPECT_EQ(outcomes[2].errors.front(), failure);
  // The caller hears on the thread that ended the transfer; the downloader does not move the call
  // to the thread that asked.
  EXPECT_NE(outcomes[2].threads.front(), std::this_thread::get_id());
  EXPECT_EQ(fake_->startedUrls().back(), "u4");
  fake_->completeOnOwnThread(0, 0);
  EXPECT_EQ(fake_->startedUrls().back(), "u5");
  EXPECT_EQ(downloader_->pendingCount(), 0u);

  for (size_t i : {1u, 3u, 4u, 5u}) fake_->completeOnOwnThread(i, 0);
  for (Outcome& o : outcomes) EXPECT_EQ(o.calls.Count(), 1);
  EXPECT_EQ(downloader_->runningCount(), 0u);
  // Exactly 4: the slots were used to the full, and refilling them never overlapped a fifth
  // transfer.
  EXPECT_EQ(fake_->maxRunning(), 4);
}

TEST_F(AssetraFileDownloaderTest, CancelReachesOnlyRunningTransfers) {
  Outcome outcomes[5];
  std::vector<std::shared_ptr<AssetraFileDownloadToken>> tokens;
  for (int i = 0; i < 5; ++i) tokens.push_back(download("c" + std::to_string(i), &outcomes[i]));

  EXPECT_FALSE(tokens[4]->cancel()) << "a waiting transfer has no handle yet";
  EXPECT_TRUE(tokens[1]->cancel()) << "the implementation's answer";
  EXPECT_EQ(fake_->task(1)->cancels, 1);
  // The implementation ends a cancelled transfer through its completion.
  fake_->completeOnOwnThread(1, 1003, AssetraError::errorWithCode(1003, "cancelled"));
  EXPECT_EQ(outcomes[1].codes, std::vector<int>{1003});
  EXPECT_EQ(fake_->startedUrls().back(), "c4") << "the waiting transfer still starts";
  EXPECT_FALSE(tokens[1]->cancel()) << "an ended transfer";
  EXPECT_TRUE(tokens[1]->isFinished());

  // Set before c5 starts, so only its handle answers false. c5 waits at first, because c0, c2, c3
  // and c4 hold the slots.
  fake_->cancelAnswer = false;
  auto late = download("c5", &outcomes[0]);
  for (size_t i : {0u, 2u, 3u}) fake_->completeOnOwnThread(i, 0);
  // By now c5 runs as index 5, so this false is the handle's answer, unlike the false that c4 gave
  // while waiting.
  EXPECT_FALSE(late->cancel());
  fake_->completeOnOwnThread(4, 0);
  fake_->completeOnOwnThread(5, 0);
}

TEST_F(AssetraFileDownloaderTest, ATransferThatCannotStartCompletesAtOnceAndFreesItsSlot) {
  struct Case {
    const char* why;
    std::function<void(AssetraFileDownloaderTest&)> arrange;
    std::string text;
  };
  const Case cases[] = {
      {"no downloader injected",
       [](AssetraFileDownloaderTest& t) {
         auto param = std::make_shared<AssetraParam>(*t.param_);
         param->depends.downloadProtocol = nullptr;
         param->initMediatorCenter();
         t.downloader_->setParam(param);
       },
       "外部配置错误：未注入VANTDownloadProtocol"},
      {"no parameters",
       [](AssetraFileDownloaderTest& t) { t.downloader_->setParam(nullptr); },
       "外部配置错误：未注入VANTDownloadProtocol"},
      {"mediator centre released",
       [](AssetraFileDownloaderTest& t) { t.param_->mediatorCenter.store(nullptr); },
       "外部配置错误：未注入VANTDownloadProtocol"},
      {"the implementation throws",
       [](AssetraFileDownloaderTest& t) { t.fake_->setMode("x", FakeDownload::Mode::kThrow); },
       "refused x"},
      {"the implementation answers no handle",
       [](AssetraFileDownloaderTest& t) { t.fake_->setMode("x", FakeDownload::Mode::kNoHandle); },
       "外部配置错误：未注入VANTDownloadProtocol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Run again by hand so that each case gets a fresh fake, parameters and downloader, untouched
    // by the arrangement of the case before.
    SetUp();
    c.arrange(*this);
    Outcome outcomes[6];
    // Six loads, two more than there are slots: if a failed start kept its slot, the fifth would
    // wait and its count would be 0.
    for (int i = 0; i < 6; ++i) {
      download("x" + std::to_string(i), &outcomes[i]);
      // Completed before downloadWithUrl returned, on this thread.
      ASSERT_EQ(outcomes[i].calls.Count(), 1);
      EXPECT_EQ(outcomes[i].threads.front(), std::this_thread::get_id());
      EXPECT_EQ(outcomes[i].codes.front(), 10002);
      ASSERT_NE(outcomes[i].errors.front(), nullptr);
      EXPECT_EQ(outcomes[i].errors.front()->domain(), "AssetraErrorDomain");
      EXPECT_EQ(outcomes[i].errors.front()->code(), 10002);
      // Compares the beginning only, so the description may carry more text after it.
      EXPECT_EQ(outcomes[i].errors.front()->localizedDescription().rfind(c.text, 0), 0u);
    }
    EXPECT_EQ(downloader_->runningCount(), 0u);
    EXPECT_EQ(downloader_->pendingCount(), 0u);
  }
}

TEST_F(AssetraFileDownloaderTest, CompletionsInsideTheCallEndOnceWithoutRecursion) {
  // A transfer that ends inside the implementation's call, then answers
  // no handle, keeps its own completion only.
  fake_->setMode("bad", FakeDownload::Mode::kCompleteInlineNoHandle);
  Outcome refused;
  download("bad", &refused);
  // Exactly one code. A missing handle alone yields 10002, as the test above shows, but here the
  // transfer had already ended with 1000, and that must not be followed by a second ending.
  EXPECT_EQ(refused.codes, std::vector<int>{1000});
  EXPECT_EQ(downloader_->runningCount(), 0u);

  // Four held transfers fill the slots; hundreds that end inside the call
  // wait behind them. Ending one held transfer must run them all from one
  // loop, not from a nested call per transfer.
  Outcome held[4];
  for (int i = 0; i < 4; ++i) download("held" + std::to_string(i), &held[i]);
  fake_->setMode("inline", FakeDownload::Mode::kCompleteInline);
  constexpr int kInline = 500;
  Outcome inlineOutcome;
  for (int i = 0; i < kInline; ++i) download("inline" + std::to_string(i), &inlineOutcome);
  EXPECT_EQ(downloader_->pendingCount(), static_cast<size_t>(kInline));
  // Index 0 was "bad", so the held transfers have indices 1 to 4. Ending index 1 frees one slot,
  // through which the 500 inline transfers pass one after another, leaving three held ones
  // running.
  fake_->completeOnOwnThread(1, 0);
  EXPECT_EQ(inlineOutcome.calls.Count(), kInline);
  // Had each inline ending started the next transfer from within its own call, the depth would
  // have grown with the number of waiting transfers.
  EXPECT_EQ(fake_->maxDepth(), 1);
  EXPECT_EQ(downloader_->runningCount(), 3u);
  for (size_t i : {2u, 3u, 4u}) fake_->completeOnOwnThread(i, 0);
  EXPECT_EQ(downloader_->runningCount(), 0u);
}

TEST_F(AssetraFileDownloaderTest, ManyCallersNeverExceedFourTransfers) {
  fake_->setMode("t", FakeDownload::Mode::kThreaded);
  constexpr int kCallers = 4;
  constexpr int kEach = 15;
  Outcome outcome;
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int i = 0; i < kEach; ++i) {
        // Caller and number make each URL distinct, from "t0_100" to "t3_114", 60 in all.
        download("t" + std::to_string(c) + "_" + std::to_string(100 + i), &outcome);
      }
    });
  }
  for (std::thread& t : callers) t.join();
  // Joining the callers only shows that the transfers were requested; they end on detached
  // threads, so the completions need a wait of their own.
  ASSERT_TRUE(outcome.calls.WaitFor(kCallers * kEach));
  EXPECT_EQ(outcome.calls.Count(), kCallers * kEach);
  // An upper bound and not an equality, since quick transfers may end before four of them overlap.
  EXPECT_LE(fake_->maxRunning(), 4);
  EXPECT_EQ(fake_->startedUrls().size(), static_cast<size_t>(kCallers * kEach));
  // Every transfer left the running list before its completion ran.
  EXPECT_EQ(downloader_->runningCount(), 0u);
  EXPECT_EQ(downloader_->pendingCount(), 0u);
}

TEST_F(AssetraFileDownloaderTest, ACompletionAfterTheDownloaderIsGoneIsDropped) {
  Outcome outcome;
  download("gone", &outcome);
  // The fake still stores the completion it was handed, so the call below reaches a downloader
  // that no longer exists. It must do nothing, and the caller is not told.
  downloader_.reset();
  fake_->completeOnOwnThread(0, 0);
  EXPECT_EQ(outcome.calls.Count(), 0);
}

}  // namespace
