// A package as the resource client fetches it: downloaded over HTTPS from
// nginx into a file, then unpacked, by the default downloader and
// unzipper, beside curl --cacert -o and unzip -q -o run as processes on
// the same disk. Two packages: 50 MB of incompressible 1 MiB entries, and
// 10,000 small entries. Our time is reported as a multiple of theirs
// ("x_curl_unzip"; the goal is at most 1.1 for the large package), with
// each step's own time and how far our peak memory grew (the body streams
// to disk, so it stays flat).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "assetra/core/model/assetra_error.h"
#include "assetra/default_injectImpl/assetra_file_impl.h"
#include "assetra/default_injectImpl/download/assetra_download_impl.h"
#include "konfa/deps_impl/network_task.h"
#include "platform/signal_mask.h"
#include "tests/support/config_service.h"
#include "tests/support/nginx_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kMakePackages[] = R"PY(
import os, random, sys, zipfile
folder = sys.argv[1]
rng = random.Random(11)
with zipfile.ZipFile(os.path.join(folder, "large.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(50):
        # Mostly incompressible, with a little text among it.
        z.writestr("assets/part%02d.bin" % i, rng.randbytes(1024 * 1024 - 4096) + b"a" * 4096)
with zipfile.ZipFile(os.path.join(folder, "small.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(10000):
        z.writestr("d%03d/f%05d.bin" % (i % 100, i), rng.randbytes(256))
)PY";

const char* const kPackages[] = {"large.zip", "small.zip"};

class Bench {
 public:
  static Bench& Get() {
    static Bench bench;
    return bench;
  }
  std::string Url(int package) const {
    return nginx_->HttpsBaseUrl() + "/" + kPackages[package];
  }
  // A fresh scratch folder per run, removed outside the timing.
  std::string Scratch(const std::string& name) const { return work_.Join(name); }
  bool ready() const { return nginx_ != nullptr; }

 private:
  Bench() {
    platform::BlockBrokenPipeSignalInThisThread();
    if (ka::testing::RunPython(kMakePackages, {files_.path()}).exit_code != 0) return;
    ka::testing::NginxOptions options;
    options.root = files_.path();
    nginx_ = std::make_unique<ka::testing::NginxServer>(options);
  }

  ka::testing::TempDir files_;
  ka::testing::TempDir work_;
  std::unique_ptr<ka::testing::NginxServer> nginx_;
};

double Seconds(Clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

// The process's peak resident memory so far, in MiB.
double PeakResidentMib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

double g_theirs_seconds[2] = {0, 0};

struct StepTimes {
  Clock::duration download{0};
  Clock::duration unzip{0};
};

// Runs the two steps once per iteration into fresh paths, removed outside
// the timing, and adds up their times; false when a step failed.
bool RunSteps(benchmark::State& state, const std::string& name,
              const std::function<bool(const std::string& file)>& download,
              const std::function<bool(const std::string& file, const std::string& dest)>& unzip,
              StepTimes* times) {
  const std::string file = Bench::Get().Scratch(name + ".zip");
  const std::string dest = Bench::Get().Scratch(name);
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool fetched = download(file);
    const auto fetched_at = Clock::now();
    const bool unpacked = fetched && unzip(file, dest);
    times->download += fetched_at - start;
    times->unzip += Clock::now() - fetched_at;
    state.PauseTiming();
    fs::remove_all(dest);
    fs::remove(file);
    state.ResumeTiming();
    if (!unpacked) return false;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["download_s"] = Seconds(times->download) / runs;
  state.counters["unzip_s"] = Seconds(times->unzip) / runs;
  return true;
}

void BM_CurlUnzip(benchmark::State& state) {
  Bench& bench = Bench::Get();
  if (!bench.ready()) return state.SkipWithError("no packages or no nginx");
  const int package = static_cast<int>(state.range(0));
  StepTimes times;
  const bool ran = RunSteps(
      state, "theirs",
      [&](const std::string& file) {
        return ka::testing::RunProgram({"curl", "-sS", "--cacert",
                                        ka::testing::DevFile("test_ca.pem"), "-o", file,
                                        bench.Url(package)})
                   .exit_code == 0;
      },
      [](const std::string& file, const std::string& dest) {
        return ka::testing::RunProgram({"unzip", "-q", "-o", file, "-d", dest}).exit_code == 0;
      },
      &times);
  if (!ran) return state.SkipWithError("curl or unzip failed");
  g_theirs_seconds[package] =
      Seconds(times.download + times.unzip) / static_cast<double>(state.iterations());
}

// One download with the default downloader; its completion code.
int Download(const std::string& url, const std::string& path) {
  std::mutex mutex;
  std::condition_variable cv;
  int code = 0;
  bool done = false;
  AssetraDownloadImpl::sharedInstance()->downloadWithUrl(
      url, path, VANTDownloadPriorityDefault, nullptr,
      [&](int result, std::shared_ptr<AssetraError>) {
        std::lock_guard<std::mutex> lock(mutex);
        code = result;
        done = true;
        cv.notify_all();
      });
  std::unique_lock<std::mutex> lock(mutex);
  cv.wait_for(lock, std::chrono::seconds(120), [&] { return done; });
  return done ? code : -2;
}

void BM_OursDownloadUnzip(benchmark::State& state) {
  Bench& bench = Bench::Get();
  if (!bench.ready()) return state.SkipWithError("no packages or no nginx");
  const int package = static_cast<int>(state.range(0));
  const double peak_before = PeakResidentMib();
  StepTimes times;
  const bool ran = RunSteps(
      state, "ours",
      [&](const std::string& file) { return Download(bench.Url(package), file) == 200; },
      [](const std::string& file, const std::string& dest) {
        return AssetraFileImpl::sharedInstance()->unzipFileAtPath(file, dest, true, "") == nullptr;
      },
      &times);
  konfa::WaitForNetworkTasks(30000);
  if (!ran) return state.SkipWithError("download or unzip failed");
  state.counters["peak_rss_growth_mib"] = PeakResidentMib() - peak_before;
  const double ours =
      Seconds(times.download + times.unzip) / static_cast<double>(state.iterations());
  if (g_theirs_seconds[package] > 0) {
    state.counters["x_curl_unzip"] = ours / g_theirs_seconds[package];
  }
}

BENCHMARK(BM_CurlUnzip)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursDownloadUnzip)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
