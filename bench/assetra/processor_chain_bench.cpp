// The chain's own cost: four no-op steps on the lanes of a load's chain
// (utility, simple, simple, io), async, from start to the completion
// block, beside the same four lane hops chained by hand through the thread
// mediator. The chain reports its time as a multiple of the hand-chained
// hops ("x_hand_chained"); the goal is 1.5 or less.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/mediator/thread/assetra_thread_mediator.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/processor/assetra_base_processor.h"
#include "assetra/core/processor/assetra_processor_chain.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "bench/assetra/run_done.h"
#include "tests/support/assetra_capture_log.h"

namespace {

// A step that does no work of its own and completes inside the call on the lane it was built with,
// so that a chain of them costs only the lane hops and the chain's bookkeeping.
class NoOpStep : public AssetraBaseProcessor {
 public:
  explicit NoOpStep(AssetraProcessorQueueType lane) : lane_(lane) {}
  void processWithParam(std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
                        AssetraProcessorProgressBlock progress,
                        AssetraProcessorCompletionBlock completion) override {
    // The completion is copied because the next line still calls it; the progress block is moved,
    // as nothing here needs it again.
    AssetraBaseProcessor::processWithParam(param, isAsync, std::move(progress), completion);
    completion(true, nullptr, param);
  }
  AssetraProcessorQueueType queueType() override { return lane_; }

 private:
  const AssetraProcessorQueueType lane_;
};

// One process-wide record with its real operation queues.
class Bench {
 public:
  // Built on the first call and shared by both benchmarks, so they run on the same queues. Each
  // benchmark calls it before its loop, which keeps the setup out of the measured runs.
  static Bench& Get() {
    static Bench bench;
    return bench;
  }
  const std::shared_ptr<AssetraProcessorParam>& param() const { return param_; }
  std::shared_ptr<AssetraThreadMediator> threads() const {
    return param_->assetraParam->mediatorCenter.load()->threadMediator();
  }

 private:
  Bench() : param_(std::make_shared<AssetraProcessorParam>()) {
    auto record = std::make_shared<AssetraParam>();
    record->depends.kvStorageFactoryProtocol =
        std::make_shared<assetra::testing::NullKVStorageFactory>();
    // Runs after the storage factory is set, so that the center finds this dependency in place;
    // threads() relies on the center made here.
    record->initMediatorCenter();
    param_->assetraParam = record;
  }
  std::shared_ptr<AssetraProcessorParam> param_;
};

using Done = assetra::bench::RunDone;

// Seconds of one run. The chain and its four steps are built anew before the clock starts, so only
// the run from start to completion is counted.
double chainOnce(const std::shared_ptr<AssetraProcessorParam>& param) {
  using Lane = AssetraProcessorQueueType;
  auto chain = std::make_shared<AssetraProcessorChain>(
      std::vector<std::shared_ptr<AssetraProcessorProtocol>>{
          std::make_shared<NoOpStep>(Lane::Utility), std::make_shared<NoOpStep>(Lane::Simple),
          std::make_shared<NoOpStep>(Lane::Simple), std::make_shared<NoOpStep>(Lane::IO)});
  auto done = std::make_shared<Done>();
  const auto start = std::chrono::steady_clock::now();
  // The block holds its own reference to the flag, which therefore outlives this frame if the
  // lane's thread is still raising it.
  chain->startWithParam(param, 1, [](float) {},
                        [done](bool, std::shared_ptr<AssetraError>,
                               std::shared_ptr<AssetraProcessorParam>) { done->set(); });
  done->wait();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each task dispatches the next from inside its own lane, so the four hops run strictly one after
// another, in the order of chainOnce's steps.
double handChainedOnce(const std::shared_ptr<AssetraThreadMediator>& threads) {
  auto done = std::make_shared<Done>();
  const auto start = std::chrono::steady_clock::now();
  threads->dispatchUtilityTask([threads, done] {
    threads->dispatchSimpleTask([threads, done] {
      threads->dispatchSimpleTask(
          [threads, done] { threads->dispatchIOTask([done] { done->set(); }); });
    });
  });
  done->wait();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ChainOfFourNoOpSteps(benchmark::State& state) {
  const auto& param = Bench::Get().param();
  const auto threads = Bench::Get().threads();
  double chained = 0;
  double hand = 0;
  for (auto _ : state) {
    const double seconds = chainOnce(param);
    // Under manual time this value alone is the iteration's reported time; the hand-chained run
    // below goes only into the ratio.
    state.SetIterationTime(seconds);
    chained += seconds;
    // Interleaved, so both see the same machine load.
    state.PauseTiming();
    hand += handChainedOnce(threads);
    state.ResumeTiming();
  }
  // Both sums cover the same number of runs, so the count cancels out: 30 ms chained against 24 ms
  // by hand gives 1.25. A zero sum reports 0 instead of dividing.
  state.counters["x_hand_chained"] = hand > 0 ? chained / hand : 0;
}
BENCHMARK(BM_ChainOfFourNoOpSteps)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FourDispatchesChainedByHand(benchmark::State& state) {
  const auto threads = Bench::Get().threads();
  for (auto _ : state) state.SetIterationTime(handChainedOnce(threads));
}
BENCHMARK(BM_FourDispatchesChainedByHand)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
