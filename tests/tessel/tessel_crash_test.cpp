// Writers killed with SIGKILL at random moments and at chosen steps inside
// full rewrites (compaction, growth, removals of several keys, trim) and
// inside the redo that finishes a torn one, in single- and multi-process
// stores, plain and encrypted. After each kill a new process loads the
// store cold: it must hold exactly the state after the last write that
// returned, or after the one the writer was in. In multi-process mode a
// process that kept the store open must see the same.
//
// KA_TESSEL_CRASH_TRIALS sets the trials per configuration (default 24);
// scripts/tessel_crash_trials.sh runs 1,000 of each.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "tessel/rewrite_probe.h"
#include "tessel/tessel.h"
#include "tests/support/child_process.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tessel_workload.h"
#include "tests/tessel/tessel_peer_process.h"

namespace {

using ka::testing::ChildProcess;
using ka::testing::Peer;
using ka::testing::TesselModel;
using ka::testing::TesselWorkload;

struct CrashConfig {
  const char* name;
  int mode;
  const char* cryptKey;  // empty: none
  TesselWorkload workload;
};

struct Dump {
  std::string lines;
  long keys = -1;
  int redone = 0;
  int verdicts = 0;
};

struct Tally {
  int trials = 0;
  int random = 0;
  int aimed = 0;
  int atStep[tessel::kRewriteStepCount] = {};
  int redoKilled = 0;
  int lastReturned = 0;  // the state after the last write that returned
  int inFlight = 0;      // ... after the one the writer was in
  int redone = 0;        // loads that finished a torn rewrite
  int emptied = 0;
  int verdicts = 0;      // loads that found damage nothing explained
};

constexpr int kAnswerMs = 30000;

int trialsPerConfig() {
  const char* text = std::getenv("KA_TESSEL_CRASH_TRIALS");
  const int trials = text != nullptr ? std::atoi(text) : 0;
  return trials > 0 ? trials : 24;
}

class CrashTrials {
 public:
  CrashTrials(const CrashConfig& config, const std::string& root)
      : config_(config), root_(root), progress_(root + "/progress") {}

  std::unique_ptr<Peer> Start() {
    auto peer = std::make_unique<Peer>(root_, "store", config_.mode, config_.cryptKey);
    const TesselWorkload& w = config_.workload;
    EXPECT_EQ(peer->Ask("workload " + std::to_string(w.seed) + " " + std::to_string(w.keys) + " " +
                            (w.removals ? "1" : "0") + " " + std::to_string(w.largeValues),
                        kAnswerMs),
              "ok");
    return peer;
  }

  static Dump Read(Peer& peer) {
    Dump dump;
    peer.Send("dump");
    for (std::string line = peer.Answer(kAnswerMs); line != ChildProcess::kNoAnswer;
         line = peer.Answer(kAnswerMs)) {
      if (line.rfind("end ", 0) == 0) {
        std::istringstream(line.substr(4)) >> dump.keys >> dump.redone >> dump.verdicts;
        break;
      }
      dump.lines += line + "\n";
    }
    return dump;
  }

  // A new process that loads the store cold.
  Dump ColdDump() {
    auto reader = Start();
    return Read(*reader);
  }

  long LastReturned() const {
    const std::string bytes = ka::testing::ReadFile(progress_);
    int64_t value = -2;
    if (bytes.size() >= sizeof(value)) std::memcpy(&value, bytes.data(), sizeof(value));
    return static_cast<long>(value);
  }

  void Run(int trials, Tally* tally) {
    // A first run that returns: every trial starts from a store with keys.
    {
      auto writer = Start();
      ASSERT_EQ(writer->Ask("run 0 400 " + progress_, kAnswerMs), "ready");
      ASSERT_EQ(writer->Answer(60000), "done");
      for (long i = 0; i < 400; ++i) ka::testing::ApplyTesselOp(config_.workload, i, &model_);
      next_ = 400;
    }
    std::unique_ptr<Peer> observer;
    if (config_.mode == tessel::TesselMultiProcess) {
      observer = Start();
      ASSERT_EQ(Read(*observer).lines, ka::testing::DumpTesselModel(config_.workload, model_));
    }
    std::mt19937 random(static_cast<uint32_t>(config_.workload.seed));
    for (int trial = 0; trial < trials; ++trial) {
      SCOPED_TRACE(std::string(config_.name) + " trial " + std::to_string(trial));
      const bool aimed = trial % 2 == 1;
      {
        auto writer = Start();
        if (aimed) {
          // Some step of the next few rewrites.
          ASSERT_EQ(writer->Ask("pauseat " + std::to_string(1 + random() % 40), kAnswerMs), "ok");
        }
        ASSERT_EQ(writer->Ask("run " + std::to_string(next_) + " -1 " + progress_, kAnswerMs),
                  "ready");
        if (aimed) {
          const std::string line = writer->Answer(kAnswerMs);
          ASSERT_NE(line, ChildProcess::kNoAnswer) << "no rewrite step reached";
          ASSERT_EQ(line.rfind("paused ", 0), 0u) << line;
          ++tally->atStep[std::stoi(line.substr(7))];
          ++tally->aimed;
        } else {
          std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
          ++tally->random;
        }
        writer->Kill(SIGKILL);
        ASSERT_EQ(writer->Wait(), 128 + SIGKILL) << "the writer failed on its own";
      }
      if (aimed) {
        // Kill the first process that finishes the torn rewrite, half way.
        auto repairer = Start();
        ASSERT_EQ(repairer->Ask("pauseat 1", kAnswerMs), "ok");
        repairer->Send("dump");
        for (std::string line = repairer->Answer(kAnswerMs);
             line != ChildProcess::kNoAnswer && line.rfind("end ", 0) != 0;
             line = repairer->Answer(kAnswerMs)) {
          if (line.rfind("paused ", 0) == 0) {
            ++tally->redoKilled;
            break;
          }
        }
      }
      const long last = LastReturned();
      ASSERT_GE(last, next_ - 1);
      TesselModel atLast = model_;
      for (long i = next_; i <= last; ++i) ka::testing::ApplyTesselOp(config_.workload, i, &atLast);
      TesselModel inFlight = atLast;
      ka::testing::ApplyTesselOp(config_.workload, last + 1, &inFlight);

      // In multi-process mode the open process looks first every other trial.
      Dump seen;
      const bool observerFirst = observer && trial % 4 < 2;
      if (observerFirst) seen = Read(*observer);
      const Dump cold = ColdDump();
      if (observer && !observerFirst) seen = Read(*observer);
      ++tally->trials;
      tally->redone += cold.redone + seen.redone;
      tally->verdicts += cold.verdicts + seen.verdicts;
      if (cold.keys == 0) ++tally->emptied;
      if (cold.lines == ka::testing::DumpTesselModel(config_.workload, atLast)) {
        ++tally->lastReturned;
        model_ = atLast;
        next_ = last + 1;
      } else if (cold.lines == ka::testing::DumpTesselModel(config_.workload, inFlight)) {
        ++tally->inFlight;
        model_ = inFlight;
        next_ = last + 2;
      } else {
        FAIL() << "the store holds neither the state after write " << last
               << " nor after the one in flight; it holds " << cold.keys << " keys:\n"
               << cold.lines.substr(0, 2000) << "expected:\n"
               << ka::testing::DumpTesselModel(config_.workload, atLast).substr(0, 2000);
      }
      if (observer) {
        EXPECT_EQ(seen.lines, cold.lines) << "the open process sees another state";
      }
    }
  }

 private:
  const CrashConfig config_;
  const std::string root_;
  const std::string progress_;
  TesselModel model_;
  long next_ = 0;
};

class CrashTest : public ::testing::TestWithParam<CrashConfig> {};

TEST_P(CrashTest, KilledWritersLoseNoWriteThatReturned) {
  const CrashConfig& config = GetParam();
  ka::testing::TempDir dir;
  CrashTrials trials(config, dir.path());
  Tally tally;
  trials.Run(trialsPerConfig(), &tally);
  std::ostringstream steps;
  for (int step = 0; step < tessel::kRewriteStepCount; ++step) {
    steps << (step > 0 ? " " : "") << tally.atStep[step];
  }
  std::cout << config.name << ": trials " << tally.trials << " (random " << tally.random
            << ", aimed " << tally.aimed << ", killed at steps 0-6: " << steps.str()
            << ", redos killed " << tally.redoKilled << "); state after the last returned write "
            << tally.lastReturned << ", after the one in flight " << tally.inFlight
            << "; loads that finished a torn rewrite " << tally.redone << ", damage verdicts "
            << tally.verdicts << ", emptied " << tally.emptied << std::endl;
  RecordProperty("trials", tally.trials);
  RecordProperty("redone", tally.redone);
  EXPECT_EQ(tally.emptied, 0);
  EXPECT_EQ(tally.verdicts, 0) << "a load found damage that no check explained";
  EXPECT_EQ(tally.lastReturned + tally.inFlight, tally.trials);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, CrashTest,
    ::testing::Values(
        CrashConfig{"multi", tessel::TesselMultiProcess, "", TesselWorkload{11, 200, true, 5}},
        CrashConfig{"single", tessel::TesselSingleProcess, "", TesselWorkload{12, 200, true, 5}},
        CrashConfig{"one_key", tessel::TesselSingleProcess, "", TesselWorkload{13, 1, false, 30}},
        CrashConfig{"crypt_multi", tessel::TesselMultiProcess, "crash-test-key",
                    TesselWorkload{14, 100, true, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
