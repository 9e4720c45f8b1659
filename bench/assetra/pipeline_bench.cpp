// The whole road of a load through the exported instance, set up as a
// host sets it up (AssetraCenter, the default key-value store, download,
// unzip and logger), the records held by the local configuration service
// and the packages served by nginx over HTTPS:
//   - a loadWithId of a new 50 MB package (50 incompressible 1 MiB
//     entries), from the call to its completion, beside curl --cacert -o,
//     md5sum of the package, unzip -q and one md5sum of every unpacked
//     file run as processes on the same server and disk ("x_tools"; the
//     goal is 1.0 or less). The median time of each step of ours (from the
//     load's progress) and of each tool is reported beside it;
//   - the installed package found again: a Lock-mode loadWithId to its
//     local answer and resWithId(id, true), each beside one md5sum of the
//     package, the record's innerMd5 naming every file ("x_md5sum"; the
//     goal is 1.2 or less: one MD5 pass over the installed bytes); and
//     resWithId(id, false), which reads no file.
// Each iteration runs ours and theirs back to back, in turn first, so both
// meet the same load of a shared machine; the counters are medians
// ("ours_ms" beside the mean time) and ratios of the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assetra/core/assetra.h"
#include "assetra/core/assetra_center.h"
#include "assetra/core/model/assetra_model.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/default_injectImpl/assetra_file_impl.h"
#include "assetra/default_injectImpl/assetra_logger_impl.h"
#include "assetra/default_injectImpl/download/assetra_download_impl.h"
#include "assetra/default_injectImpl/kv/assetra_tessel_factory_impl.h"
#include "bench/assetra/released_singleton.h"
#include "bench/assetra/run_done.h"
#include "bench/assetra/served_packages.h"
#include "konfa/deps_impl/network_task.h"
#include "tests/assetra/core/load_manager/resource_service_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using assetra::bench::Instance;
using assetra::bench::RunDone;

constexpr char kPackage[] = "large.zip";
// The resource service's application.
constexpr char kAppId[] = "app1";
constexpr char kAppKey[] = "app-key";
constexpr char kInstalledId[] = "installed";

double Seconds(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The progress values of one load and when each arrived; the load's
// steps are read off the stages' fixed values.
class ProgressTimes {
 public:
  explicit ProgressTimes(Clock::time_point start) : start_(start) {}

  void add(float value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.emplace_back(value, Clock::now());
  }
  size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.size();
  }
  // Seconds from the start to the first value at or above `at`, or to
  // the last one below `below` (the whole-file check repeats the
  // download's last value).
  double firstAt(float at) const { return find(at, true); }
  double lastBelow(float below) const { return find(below, false); }

 private:
  double find(float bound, bool first) const {
    std::lock_guard<std::mutex> lock(mutex_);
    double found = 0;
    for (const auto& [value, when] : values_) {
      if (first && value >= bound - 0.001f) return Seconds(when - start_);
      if (!first && value < bound - 0.001f) found = Seconds(when - start_);
    }
    return found;
  }

  const Clock::time_point start_;
  mutable std::mutex mutex_;
  std::vector<std::pair<float, Clock::time_point>> values_;
};

struct LoadOutcome {
  bool success = false;
  std::shared_ptr<AssetraModel> model;
  double seconds = 0;
};

// One resource client over the local service, set up on first use and
// released by main after the runs: records "installed" and one fresh id
// at a time, each naming the 50 MB package that nginx serves.
class Pipeline {
 public:
  ~Pipeline() {
    AssetraCenter::sharedInstance()->destorySDK();
    assetra_.reset();
    konfa::WaitForNetworkTasks(30000);
  }

  bool ready() const { return assetra_ != nullptr; }
  Assetra& assetra() { return *assetra_; }
  const assetra::bench::ServedPackages& packages() const { return packages_; }
  std::string Scratch(const std::string& name) const { return root_.Join(name); }

  // From now on the service holds the records of "installed" and `id`.
  void Publish(const std::string& id) {
    const std::string url = packages_.Url(kPackage);
    service_.Publish(
        {packages_.Record(kInstalledId, kPackage, url), packages_.Record(id, kPackage, url)});
  }

  // One loadWithId to its completion, timed; progress goes to `progress`.
  LoadOutcome Load(const std::string& id, const std::function<void(float)>& progress) {
    LoadOutcome outcome;
    auto done = std::make_shared<RunDone>();
    const auto start = Clock::now();
    assetra_->loadWithId(id, progress,
                         [&outcome, done](bool success, std::shared_ptr<AssetraError>,
                                          std::shared_ptr<AssetraModel> model) {
                           outcome.success = success;
                           outcome.model = std::move(model);
                           done->set();
                         });
    done->wait();
    outcome.seconds = Seconds(Clock::now() - start);
    return outcome;
  }

  // Waits until no load task of the id runs: a configuration fetch joins
  // the running one (a Lock load's silent refresh) and ends with it.
  void WaitForTaskEnd(const std::string& id) {
    auto done = std::make_shared<RunDone>();
    assetra_->fetchResConfigWithId(
        id, [done](bool, std::shared_ptr<AssetraError>, std::shared_ptr<AssetraModel>) {
          done->set();
        });
    done->wait();
  }

  // "installed", loaded once; empty when that failed.
  const std::shared_ptr<AssetraModel>& Installed() {
    if (!installed_) installed_ = Load(kInstalledId, nullptr).model;
    return installed_;
  }

 private:
  friend Pipeline& assetra::bench::Instance<Pipeline>();
  Pipeline() : packages_({{kPackage, 50}}) {
    if (!packages_.ready()) return;
    Publish("none");

    auto param = std::make_shared<AssetraParam>();
    param->appVersion = "1.0.0";
    param->lumid = "bench-device";
    param->deviceType = "pc";
    param->systemVersion = "12";
    param->kvRootPath = root_.Join("kv");
    param->resourceRootPath = root_.Join("res");
    param->startFlags = 0;
    param->depends.kvStorageFactoryProtocol = AssetraTesselFactoryImpl::sharedInstance();
    param->depends.fileProtocol = AssetraFileImpl::sharedInstance();
    param->depends.downloadProtocol = AssetraDownloadImpl::sharedInstance();
    auto logger = std::make_shared<AssetraLoggerImpl>();  // no callback: lines are dropped
    logger->setLogLevel(VANTLogLevelError);
    param->depends.logProtocol = logger;
    AssetraCenter::sharedInstance()->initSDK(param);
    assetra_ = AssetraCenter::sharedInstance()->assetraWithAppId(kAppId, kAppKey, "online");
  }

  assetra::bench::ServedPackages packages_;
  ka::testing::TempDir root_;
  // The default network points at it while it lives.
  assetra::testing::ResourceService service_;
  std::shared_ptr<Assetra> assetra_;
  std::shared_ptr<AssetraModel> installed_;
};

// Medians of each step's seconds, reported in milliseconds.
class StepMedians {
 public:
  void add(const std::string& step, double seconds) { steps_[step].push_back(seconds); }
  void report(benchmark::State& state) const {
    for (const auto& [step, seconds] : steps_) state.counters[step + "_ms"] = Median(seconds) * 1e3;
  }

 private:
  std::map<std::string, std::vector<double>> steps_;
};

double Md5sumSeconds(const std::string& file) {
  const auto start = Clock::now();
  if (ka::testing::RunProgram({"md5sum", "--", file}).exit_code != 0) return 0;
  return Seconds(Clock::now() - start);
}

void BM_WholePipelineOf50MBPackage(benchmark::State& state) {
  Pipeline& pipeline = Instance<Pipeline>();
  if (!pipeline.ready()) return state.SkipWithError("no packages, service or instance");
  const std::string file = pipeline.Scratch("tools.zip");
  const std::string folder = pipeline.Scratch("tools");
  std::vector<double> ours;
  std::vector<double> theirs;
  StepMedians steps;
  int run = 0;
  for (auto _ : state) {
    const std::string id = "fresh-" + std::to_string(run);
    pipeline.Publish(id);
    std::optional<ProgressTimes> progress;
    LoadOutcome outcome;
    std::optional<assetra::bench::ToolSteps> tools;
    const auto runOurs = [&] {
      progress.emplace(Clock::now());
      outcome = pipeline.Load(id, [&](float value) { progress->add(value); });
    };
    const auto runTools = [&] {
      tools = assetra::bench::RunTools(pipeline.packages().Url(kPackage), file, folder, true);
    };
    if (run++ % 2 == 0) {
      runTools();
      runOurs();
    } else {
      runOurs();
      runTools();
    }
    if (!outcome.success || !outcome.model) return state.SkipWithError("the load failed");
    if (!tools) return state.SkipWithError("curl, md5sum or unzip failed");
    state.SetIterationTime(outcome.seconds);
    ours.push_back(outcome.seconds);
    theirs.push_back(tools->total());
    // Fetch and analysis, the transfer, the whole-file check, the unzip
    // with the inner-file check, and the record's update.
    const double downloading = progress->firstAt(0.5f);
    const double downloaded = progress->firstAt(0.8f);
    const double checked = progress->lastBelow(0.9f);
    const double unpacked = progress->firstAt(0.95f);
    steps.add("fetch", downloading);
    steps.add("download", downloaded - downloading);
    steps.add("md5", checked - downloaded);
    steps.add("unzip_inner_md5", unpacked - checked);
    steps.add("update", outcome.seconds - unpacked);
    steps.add("tool_curl", tools->curl);
    steps.add("tool_md5sum", tools->md5sum);
    steps.add("tool_unzip", tools->unzip);
    steps.add("tool_md5sum_files", tools->md5sumEntries);

    pipeline.assetra().deleteWithId(id);
    const bool removed = !fs::exists(outcome.model->getLocalPath()) &&
                         !fs::exists(outcome.model->getSourceLocalPath());
    fs::remove_all(folder);
    fs::remove(file);
    if (!removed) return state.SkipWithError("deleteWithId left the files");
  }
  steps.report(state);
  state.counters["ours_ms"] = Median(ours) * 1e3;
  state.counters["tools_ms"] = Median(theirs) * 1e3;
  state.counters["x_tools"] = Median(ours) / Median(theirs);
}
BENCHMARK(BM_WholePipelineOf50MBPackage)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Runs `ours` (seconds, or a negative value on failure) and md5sum of the
// installed package in turn, per iteration.
void TimeAgainstMd5sum(benchmark::State& state, const std::function<double()>& ours) {
  Pipeline& pipeline = Instance<Pipeline>();
  if (!pipeline.ready()) return state.SkipWithError("no packages, service or instance");
  const std::shared_ptr<AssetraModel>& installed = pipeline.Installed();
  if (!installed) return state.SkipWithError("the first install failed");
  const std::string package = installed->getSourceLocalPath();
  std::vector<double> oursSeconds;
  std::vector<double> md5sumSeconds;
  int run = 0;
  for (auto _ : state) {
    double seconds = 0;
    double md5sum = 0;
    if (run++ % 2 == 0) {
      md5sum = Md5sumSeconds(package);
      seconds = ours();
    } else {
      seconds = ours();
      md5sum = Md5sumSeconds(package);
    }
    if (seconds < 0) return state.SkipWithError("no local answer");
    if (md5sum <= 0) return state.SkipWithError("md5sum failed");
    state.SetIterationTime(seconds);
    oursSeconds.push_back(seconds);
    md5sumSeconds.push_back(md5sum);
  }
  state.counters["ours_ms"] = Median(oursSeconds) * 1e3;
  state.counters["md5sum_ms"] = Median(md5sumSeconds) * 1e3;
  state.counters["x_md5sum"] = Median(oursSeconds) / Median(md5sumSeconds);
}

// From the call to the local completion; the silent refresh that follows
// is waited for outside the time.
void BM_LockLoadOfTheInstalledPackage(benchmark::State& state) {
  Pipeline& pipeline = Instance<Pipeline>();
  TimeAgainstMd5sum(state, [&] {
    ProgressTimes progress(Clock::now());
    const LoadOutcome outcome =
        pipeline.Load(kInstalledId, [&](float value) { progress.add(value); });
    pipeline.WaitForTaskEnd(kInstalledId);
    // A local answer reports 1.0 alone.
    const bool local = outcome.success && outcome.model && progress.count() == 1;
    return local ? outcome.seconds : -1.0;
  });
}
BENCHMARK(BM_LockLoadOfTheInstalledPackage)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ResWithIdValidated(benchmark::State& state) {
  Pipeline& pipeline = Instance<Pipeline>();
  TimeAgainstMd5sum(state, [&] {
    const auto start = Clock::now();
    const std::shared_ptr<AssetraModel> model = pipeline.assetra().resWithId(kInstalledId, true);
    const double seconds = Seconds(Clock::now() - start);
    return model ? seconds : -1.0;
  });
}
BENCHMARK(BM_ResWithIdValidated)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ResWithIdUnvalidated(benchmark::State& state) {
  Pipeline& pipeline = Instance<Pipeline>();
  if (!pipeline.ready() || !pipeline.Installed()) {
    return state.SkipWithError("the first install failed");
  }
  for (auto _ : state) {
    if (!pipeline.assetra().resWithId(kInstalledId, false)) {
      return state.SkipWithError("no local copy");
    }
  }
}
BENCHMARK(BM_ResWithIdUnvalidated)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return assetra::bench::RunThenRelease<Pipeline>(argc, argv);
}
