// The status query and the single loader's local answer on a 64 MB
// package that the local configuration service's record and the
// installed record both name at version 4: the status at equal versions
// and a Lock-mode load from its call to its completion each read the
// package once for its digest, and report their time as a multiple of
// md5sum's over the same file ("x_md5sum"; the goal is 1.3 or less). The
// status of a copy older than the remote record reads no file at all
// (the goal: microseconds).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "assetra/core/load_manager/assetra_res_loader.h"
#include "assetra/core/local/assetra_local_res_status_checker.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/util/assetra_util.h"
#include "bench/assetra/md5sum_floor.h"
#include "bench/assetra/released_singleton.h"
#include "tests/assetra/core/load_manager/resource_service_fixture.h"
#include "tests/support/assetra_capture_log.h"
#include "tests/support/temp_dir.h"

namespace {

using assetra::bench::Instance;

constexpr size_t kPackageBytes = 64u << 20;

// One instance over the local service, made on first use and released by
// main after the runs: "big", installed as its 64 MB package file, and
// "older", installed at version 3 with no files at all; the service holds
// both at version 4 and the configuration client has pulled them.
class Bench {
 public:

  AssetraLocalResStatusChecker& checker() { return *checker_; }
  const std::shared_ptr<AssetraResLoader>& loader() const { return loader_; }
  double md5sumSeconds() const { return md5sumSeconds_; }

 private:
  friend Bench& assetra::bench::Instance<Bench>();
  Bench()
      : env_([](AssetraParam& param) {
          param.depends.logProtocol = std::make_shared<assetra::testing::DroppingLog>();
        }) {
    auto big = env_.local().Record("big", 4);
    big->relativeLocalPath = big->sourceRelativeLocalPath;
    std::string bytes(kPackageBytes, '\0');
    std::mt19937 random(7);
    for (char& byte : bytes) byte = static_cast<char>(random());
    ka::testing::WriteFile(big->getLocalPath(), bytes);
    big->md5 = AssetraUtil::md5File(big->getLocalPath());
    md5sumSeconds_ = assetra::bench::Md5sumSeconds({big->getLocalPath()});
    env_.localResManager()->updateLocalConfig(big, "", AssetraLoadMode::Update);
    auto older = env_.local().Record("older", 3);
    env_.localResManager()->updateLocalConfig(older, "", AssetraLoadMode::Update);

    env_.PublishAndPull({env_.local().Record("big", 4), env_.local().Record("older", 4)});
    checker_ = std::make_unique<AssetraLocalResStatusChecker>(
        env_.param(), env_.appInfo(), env_.localResManager(), env_.fetchManager());
    loader_ = std::make_shared<AssetraResLoader>(env_.param(), env_.appInfo(),
                                                 env_.localResManager(), env_.fetchManager());
  }

  assetra::testing::ResourceServiceEnvironment env_;
  double md5sumSeconds_ = 0;
  std::unique_ptr<AssetraLocalResStatusChecker> checker_;
  std::shared_ptr<AssetraResLoader> loader_;
};

void ReportAgainstMd5sum(benchmark::State& state, double seconds) {
  const double floor = Instance<Bench>().md5sumSeconds();
  if (floor > 0) state.counters["x_md5sum"] = seconds / static_cast<double>(state.iterations()) / floor;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPackageBytes));
}

void BM_StatusAtEqualVersions(benchmark::State& state) {
  AssetraLocalResStatusChecker& checker = Instance<Bench>().checker();
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (checker.resStatusWithId("big") != AssetraLocalResStatusLatestAvailable) {
      state.SkipWithError("the installed copy was not the latest available");
      return;
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  ReportAgainstMd5sum(state, elapsed.count());
}
BENCHMARK(BM_StatusAtEqualVersions)->Unit(benchmark::kMillisecond);

void BM_StatusOfAnOlderCopy(benchmark::State& state) {
  AssetraLocalResStatusChecker& checker = Instance<Bench>().checker();
  for (auto _ : state) {
    if (checker.resStatusWithId("older") != AssetraLocalResStatusOutdated) {
      state.SkipWithError("the older copy was not outdated");
      return;
    }
  }
}
BENCHMARK(BM_StatusOfAnOlderCopy)->Unit(benchmark::kMicrosecond);

// From loadResWithId to the completion; the silent refresh that follows
// (one more digest pass) is left out of the time.
void BM_LockModeLocalHit(benchmark::State& state) {
  const std::shared_ptr<AssetraResLoader>& loader = Instance<Bench>().loader();
  std::mutex mutex;
  std::condition_variable done;
  bool answered = false;
  bool usable = true;
  double seconds = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    loader->loadResWithId("big", "", nullptr, AssetraLoadMode::Lock, nullptr,
                          [&](bool success, std::shared_ptr<AssetraError>,
                              std::shared_ptr<AssetraModel> model) {
                            std::lock_guard<std::mutex> lock(mutex);
                            usable = success && model != nullptr;
                            answered = true;
                            done.notify_all();
                          });
    {
      std::unique_lock<std::mutex> lock(mutex);
      done.wait(lock, [&] { return answered; });
      answered = false;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    seconds += took.count();
    state.PauseTiming();
    // The refresh holds the registry's task until it has checked the copy.
    while (loader->cancelDownloadWithId("big")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.ResumeTiming();
    if (!usable) {
      state.SkipWithError("no local answer");
      return;
    }
  }
  ReportAgainstMd5sum(state, seconds);
}
BENCHMARK(BM_LockModeLocalHit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return assetra::bench::RunThenRelease<Bench>(argc, argv);
}
