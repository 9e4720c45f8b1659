// Ten packages (96 KB of text each) from the local configuration service, downloaded,
// checked and unpacked afresh in every iteration (the installed copies are
// deleted, untimed, in between): one single load, ten single loads at
// once, a batch of the ten one after another, and a batch of the ten with
// the download ordering switch on (the loads run side by side, the gate
// orders their downloads). The batches report their time as a multiple
// of one single load ("x_single_load": about 10 for the sequential batch)
// and of the ten parallel loads ("x_parallel").
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "assetra/core/load_manager/assetra_res_batch_loader.h"
#include "assetra/core/load_manager/assetra_res_loader.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_param.h"
#include "bench/assetra/released_singleton.h"
#include "tests/assetra/core/load_manager/resource_service_fixture.h"
#include "tests/support/assetra_capture_log.h"

namespace {

using assetra::bench::Instance;

constexpr int kPackages = 10;
// The text travels as a program argument: well under the 128 KB limit.
constexpr size_t kPackageBytes = 96u << 10;

// One instance over the local service holding the ten records, made on
// first use and released by main after the runs.
class Bench {
 public:

  const std::vector<std::string>& ids() const { return ids_; }
  AssetraResLoader& loader() { return *loader_; }
  AssetraResBatchLoader& batch() { return *batch_; }
  void setOrdered(bool ordered) { env_.param()->useBatchLoadContext = ordered; }
  // Every installed copy goes, so the next loads download again.
  void forget() {
    for (const std::string& id : ids_) env_.localResManager()->deleteWithId(id);
  }

  // Mean seconds of the single-load runs, for the batches' ratios.
  double singleSeconds = 0;
  double parallelSeconds = 0;

 private:
  friend Bench& assetra::bench::Instance<Bench>();
  Bench()
      : env_([](AssetraParam& param) {
          param.depends.logProtocol = std::make_shared<assetra::testing::DroppingLog>();
        }) {
    std::vector<std::shared_ptr<AssetraConfigItem>> records;
    std::mt19937 random(11);
    for (int i = 0; i < kPackages; ++i) {
      std::string bytes(kPackageBytes, '0');
      for (char& byte : bytes) byte = "0123456789abcdef"[random() % 16];
      ids_.push_back("pkg" + std::to_string(i));
      records.push_back(env_.Package(ids_.back(), 1, bytes));
    }
    env_.PublishAndPull(records);
    loader_ = std::make_shared<AssetraResLoader>(env_.param(), env_.appInfo(),
                                                 env_.localResManager(), env_.fetchManager());
    batch_ = std::make_shared<AssetraResBatchLoader>(env_.param(), loader_);
  }

  assetra::testing::ResourceServiceEnvironment env_;
  std::vector<std::string> ids_;
  std::shared_ptr<AssetraResLoader> loader_;
  std::shared_ptr<AssetraResBatchLoader> batch_;
};

// Loads the ids at once in Update mode; true when every one installed.
bool LoadAtOnce(const std::vector<std::string>& ids) {
  std::mutex mutex;
  std::condition_variable done;
  size_t completed = 0;
  bool usable = true;
  for (const std::string& id : ids) {
    Instance<Bench>().loader().loadResWithId(
        id, "", nullptr, AssetraLoadMode::Update, nullptr,
        [&](bool success, std::shared_ptr<AssetraError>, std::shared_ptr<AssetraModel> model) {
          std::lock_guard<std::mutex> lock(mutex);
          usable = usable && success && model != nullptr;
          ++completed;
          done.notify_all();
        });
  }
  std::unique_lock<std::mutex> lock(mutex);
  done.wait(lock, [&] { return completed == ids.size(); });
  return usable;
}

// Runs `body` per iteration after an untimed clean; the mean seconds.
template <typename Body>
double TimeFreshLoads(benchmark::State& state, int packages, const Body& body) {
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Instance<Bench>().forget();
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    const bool usable = body();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    seconds += took.count();
    if (!usable) {
      state.SkipWithError("a load did not install its package");
      return 0;
    }
  }
  state.SetBytesProcessed(state.iterations() * packages * static_cast<int64_t>(kPackageBytes));
  return seconds / static_cast<double>(state.iterations());
}

void BM_SingleLoad(benchmark::State& state) {
  Bench& bench = Instance<Bench>();
  bench.singleSeconds =
      TimeFreshLoads(state, 1, [&bench] { return LoadAtOnce({bench.ids().front()}); });
}
BENCHMARK(BM_SingleLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TenParallelSingleLoads(benchmark::State& state) {
  Bench& bench = Instance<Bench>();
  bench.parallelSeconds =
      TimeFreshLoads(state, kPackages, [&bench] { return LoadAtOnce(bench.ids()); });
  if (bench.singleSeconds > 0) {
    state.counters["x_single_load"] = bench.parallelSeconds / bench.singleSeconds;
  }
}
BENCHMARK(BM_TenParallelSingleLoads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BatchOfTen(benchmark::State& state) {
  Bench& bench = Instance<Bench>();
  const bool ordered = state.range(0) != 0;
  bench.setOrdered(ordered);
  const double seconds = TimeFreshLoads(state, kPackages, [&bench] {
    bool usable = false;
    bench.batch().batchLoadWithIds(
        bench.ids(), AssetraLoadMode::Update, nullptr,
        [&usable](bool success, AssetraResBatchLoader::ErrorMap,
                  AssetraResBatchLoader::ModelMap models) {
          usable = success && models.size() == static_cast<size_t>(kPackages);
        });
    return usable;
  });
  bench.setOrdered(false);
  if (bench.singleSeconds > 0) {
    state.counters["x_single_load"] = seconds / bench.singleSeconds;
  }
  if (bench.parallelSeconds > 0) {
    state.counters["x_parallel"] = seconds / bench.parallelSeconds;
  }
  state.SetLabel(ordered ? "ordering switch on" : "one after another");
}
BENCHMARK(BM_BatchOfTen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return assetra::bench::RunThenRelease<Bench>(argc, argv);
}
