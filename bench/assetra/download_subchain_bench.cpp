// The download sub-chain (download, whole-file check, unzip, inner-file
// check) run by the try-download step on the real operation queues, with
// the default downloader and unzipper:
//   - with a valid package and its filled folder present, the multi-process
//     switch off and on, beside md5sum of the package (one MD5 pass is the
//     floor: "x_md5sum"). The two should differ by far less than the lock
//     file's 1 s retry;
//   - a 50 MB package from nothing, served by nginx over HTTPS, beside
//     curl -o, md5sum and unzip -q run as processes ("x_curl_md5sum_unzip").
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "assetra/core/processor/assetra_try_res_download_processor.h"
#include "bench/assetra/served_packages.h"
#include "tests/assetra/core/processor/block_recorder.h"
#include "tests/assetra/core/processor/processor_fixture.h"
#include "tests/support/assetra_capture_log.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

// "present.zip": 20 incompressible 1 MiB entries; "large.zip": 50 of
// them; made once, served by nginx.
const assetra::bench::ServedPackages& Packages() {
  static assetra::bench::ServedPackages packages({{"present.zip", 20}, {"large.zip", 50}});
  return packages;
}

// The client's record: its log lines dropped, the device as a host names
// it.
void AdjustRecord(AssetraParam& param) {
  param.depends.logProtocol = std::make_shared<assetra::testing::DroppingLog>();
  param.lumid = "bench-device";
  param.deviceType = "desktop";
  param.systemVersion = "12";
}

// One run of the try-download step, async, to its completion.
bool RunSubChain(const std::shared_ptr<AssetraProcessorParam>& param) {
  // The step must outlive its run: it finishes only while it is held.
  const auto step = std::make_shared<AssetraTryResDownloadProcessor>();
  assetra::testing::StepRecorder outcome;
  step->processWithParam(param, 1, nullptr, outcome.completionBlock());
  return outcome.waitCompleted(std::chrono::seconds(120)) && outcome.success() && !outcome.error();
}

// Runs the sub-chain once per iteration from a param without results,
// `after` outside the timing; the mean seconds of a run, or 0 after a
// failure (reported).
double TimeSubChains(benchmark::State& state, const std::shared_ptr<AssetraProcessorParam>& param,
                     const std::function<void()>& after) {
  Clock::duration total{0};
  for (auto _ : state) {
    param->sourceLocalPath.clear();
    param->localPath.clear();
    const auto start = Clock::now();
    const bool ok = RunSubChain(param);
    total += Clock::now() - start;
    if (after) {
      state.PauseTiming();
      after();
      state.ResumeTiming();
    }
    if (!ok) {
      state.SkipWithError("the sub-chain failed");
      return 0;
    }
  }
  return Seconds(total) / static_cast<double>(state.iterations());
}

double g_md5sum_seconds = 0;

void BM_Md5sumOfThePackage(benchmark::State& state) {
  const assetra::bench::ServedPackages& packages = Packages();
  if (!packages.ready()) return state.SkipWithError("no packages or no nginx");
  Clock::duration total{0};
  for (auto _ : state) {
    const auto start = Clock::now();
    if (ka::testing::RunProgram({"md5sum", packages.Path("present.zip")}).exit_code != 0) {
      return state.SkipWithError("md5sum failed");
    }
    total += Clock::now() - start;
  }
  g_md5sum_seconds = Seconds(total) / static_cast<double>(state.iterations());
}

// Argument: the multi-process switch.
void BM_SubChainWithPackageAndFolderPresent(benchmark::State& state) {
  const assetra::bench::ServedPackages& packages = Packages();
  if (!packages.ready()) return state.SkipWithError("no packages or no nginx");
  assetra::testing::StepEnvironment env(state.range(0) != 0, AdjustRecord);
  auto param =
      env.Param(packages.Record("present", "present.zip", "https://127.0.0.1:1/present.zip"));
  // The package at its target and its folder unpacked, by one first run
  // from a copy (nothing is served at the address).
  fs::copy_file(packages.Path("present.zip"), param->downloadFilePath());
  if (!RunSubChain(param)) return state.SkipWithError("the first install failed");
  const double seconds = TimeSubChains(state, param, nullptr);
  if (seconds > 0 && g_md5sum_seconds > 0) state.counters["x_md5sum"] = seconds / g_md5sum_seconds;
}

double g_theirs_seconds = 0;

void BM_CurlMd5sumUnzip(benchmark::State& state) {
  const assetra::bench::ServedPackages& packages = Packages();
  if (!packages.ready()) return state.SkipWithError("no packages or no nginx");
  ka::testing::TempDir work;
  const std::string file = work.Join("large.zip");
  const std::string dest = work.Join("large");
  Clock::duration total{0};
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool ok = assetra::bench::RunTools(packages.Url("large.zip"), file, dest, false).has_value();
    total += Clock::now() - start;
    state.PauseTiming();
    fs::remove_all(dest);
    fs::remove(file);
    state.ResumeTiming();
    if (!ok) return state.SkipWithError("curl, md5sum or unzip failed");
  }
  g_theirs_seconds = Seconds(total) / static_cast<double>(state.iterations());
}

void BM_SubChainOf50MBPackage(benchmark::State& state) {
  const assetra::bench::ServedPackages& packages = Packages();
  if (!packages.ready()) return state.SkipWithError("no packages or no nginx");
  assetra::testing::StepEnvironment env(false, AdjustRecord);
  auto param = env.Param(packages.Record("large", "large.zip", packages.Url("large.zip")));
  const double seconds = TimeSubChains(state, param, [&] {
    fs::remove_all(param->localPath);
    fs::remove(param->sourceLocalPath);
  });
  if (seconds > 0 && g_theirs_seconds > 0) {
    state.counters["x_curl_md5sum_unzip"] = seconds / g_theirs_seconds;
  }
}

BENCHMARK(BM_Md5sumOfThePackage)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubChainWithPackageAndFolderPresent)
    ->ArgName("multi_process")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CurlMd5sumUnzip)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SubChainOf50MBPackage)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
