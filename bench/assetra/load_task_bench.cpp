// A load through the task registry, from loadResWithId to its completed
// block, with the record already held by the configuration client: a
// "no update" load (fetch, then the analysis finds the installed copy
// current: two lane hops, two validated local lookups) and a
// configuration-only load (fetch, return: two lane hops). Each is also
// reported as a multiple of the same two hops (utility, then simple)
// chained by hand through the thread mediator ("x_bare_hops").
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "assetra/core/load_manager/assetra_remote_res_manager.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/mediator/thread/assetra_thread_mediator.h"
#include "assetra/core/model/assetra_param.h"
#include "bench/assetra/run_done.h"
#include "tests/assetra/core/load_manager/resource_service_fixture.h"

namespace {

using assetra::testing::ResourceServiceEnvironment;

using Done = assetra::bench::RunDone;

// One environment for the process, with "banner" installed by a first
// load. Left to the process's end: its service child goes with it.
class Bench {
 public:
  static Bench& Get() {
    static Bench* bench = new Bench();
    return *bench;
  }
  const std::shared_ptr<AssetraRemoteResManager>& registry() const { return registry_; }
  std::shared_ptr<AssetraThreadMediator> threads() const {
    return env_.param()->mediatorCenter.load()->threadMediator();
  }
  void clearLog() { env_.log().Clear(); }

  // One load of "banner", start to completed block, in seconds.
  double load(AssetraLoadMode mode) const {
    auto done = std::make_shared<Done>();
    const auto start = std::chrono::steady_clock::now();
    registry_->loadResWithId("banner", "", nullptr, mode, nullptr,
                             [done](std::shared_ptr<AssetraConfigItem>,
                                    std::shared_ptr<AssetraError>) { done->set(); });
    done->wait();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  Bench()
      : registry_(std::make_shared<AssetraRemoteResManager>(
            env_.param(), env_.appInfo(), env_.localResManager(), env_.fetchManager())) {
    env_.PublishAndPull({env_.Package("banner", 3)});
    load(AssetraLoadMode::Update);  // installs it
  }

  ResourceServiceEnvironment env_;
  std::shared_ptr<AssetraRemoteResManager> registry_;
};

double bareHops(const std::shared_ptr<AssetraThreadMediator>& threads) {
  auto done = std::make_shared<Done>();
  const auto start = std::chrono::steady_clock::now();
  threads->dispatchUtilityTask([threads, done] { threads->dispatchSimpleTask([done] { done->set(); }); });
  done->wait();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void runLoads(benchmark::State& state, AssetraLoadMode mode) {
  Bench& bench = Bench::Get();
  const auto threads = bench.threads();
  double loads = 0;
  double hops = 0;
  int64_t count = 0;
  for (auto _ : state) {
    const double seconds = bench.load(mode);
    state.SetIterationTime(seconds);
    loads += seconds;
    // Interleaved, so both see the same machine load.
    state.PauseTiming();
    hops += bareHops(threads);
    if (++count % 1000 == 0) bench.clearLog();
    state.ResumeTiming();
  }
  state.counters["x_bare_hops"] = hops > 0 ? loads / hops : 0;
}

void BM_NoUpdateLoad(benchmark::State& state) { runLoads(state, AssetraLoadMode::Update); }
BENCHMARK(BM_NoUpdateLoad)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FetchConfigLoad(benchmark::State& state) { runLoads(state, AssetraLoadMode::FetchConfig); }
BENCHMARK(BM_FetchConfigLoad)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TwoBareHops(benchmark::State& state) {
  const auto threads = Bench::Get().threads();
  for (auto _ : state) state.SetIterationTime(bareHops(threads));
}
BENCHMARK(BM_TwoBareHops)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
