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
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "assetra/core/assetra_center.h"
#include "assetra/core/load_manager/assetra_res_load_task.h"
#include "assetra/core/local/assetra_local_res_manager.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "assetra/core/processor/assetra_try_res_download_processor.h"
#include "assetra/core/protocol/vant_log_protocol.h"
#include "assetra/default_injectImpl/assetra_file_impl.h"
#include "assetra/default_injectImpl/download/assetra_download_impl.h"
#include "bench/assetra/served_packages.h"
#include "konfa/deps_impl/network_task.h"
#include "tests/support/assetra_tessel_test_store.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class QuietLog : public VANTLogProtocol {
 public:
  void log(VANTLogLevel, std::string, const char*, const char*, int, std::string) override {}
  void setLogLevel(VANTLogLevel) override {}
  void flushLog() override {}
};

double Seconds(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

// "present.zip": 20 incompressible 1 MiB entries; "large.zip": 50 of
// them; made once, served by nginx.
class Packages {
 public:
  static Packages& Get() {
    static Packages packages;
    return packages;
  }
  bool ready() const { return served_.ready(); }
  std::string Path(const std::string& name) const { return served_.Path(name); }
  std::string Url(const std::string& name) const { return served_.Url(name); }
  // A valid record of the package, with every entry's digest.
  std::shared_ptr<AssetraConfigItem> Record(const std::string& name, const std::string& url) const {
    auto config = std::make_shared<AssetraConfigItem>();
    config->id = name.substr(0, name.find('.'));
    config->version = 1;
    config->downloadUrl = url;
    config->md5 = served_.Md5(name);
    config->innerMd5 = served_.InnerMd5(name);
    return config;
  }

 private:
  Packages() : served_({{"present.zip", 20}, {"large.zip", 50}}) {}

  assetra::bench::ServedPackages served_;
};

// An initialised resource client over a fresh root: its own centre
// record, key-value stores and local resource manager.
class Client {
 public:
  explicit Client(bool multiProcess) : record_(std::make_shared<AssetraParam>()) {
    record_->depends.logProtocol = std::make_shared<QuietLog>();
    record_->depends.kvStorageFactoryProtocol =
        std::make_shared<assetra::testing::TesselTestStoreFactory>();
    record_->depends.fileProtocol = std::make_shared<AssetraFileImpl>();
    record_->depends.downloadProtocol = std::make_shared<AssetraDownloadImpl>();
    record_->resourceRootPath = root_.Join("res");
    record_->kvRootPath = root_.Join("kv");
    record_->appVersion = "2.0.0";
    record_->lumid = "bench-device";
    record_->deviceType = "desktop";
    record_->systemVersion = "12";
    record_->isMultiProcess = multiProcess;
    AssetraCenter::sharedInstance()->initSDK(record_);
    appInfo_ =
        std::make_shared<AssetraAppInfo>("app1", "app-key", AssetraTargetApp, "bench", "", nullptr);
    manager_ = std::make_shared<AssetraLocalResManager>(record_, appInfo_);
  }
  ~Client() {
    konfa::WaitForNetworkTasks(30000);
    // Its queues stop, and later lines of the process are dropped.
    record_->mediatorCenter.store(nullptr);
  }

  std::shared_ptr<AssetraProcessorParam> Param(std::shared_ptr<AssetraConfigItem> config) const {
    auto param = std::make_shared<AssetraProcessorParam>();
    param->assetraParam = record_;
    param->appInfo = appInfo_;
    param->localResManager = manager_;
    param->loadMode = AssetraLoadMode::Update;
    param->resId = config->id;
    param->loadTask = std::make_shared<AssetraResLoadTask>(config->id);
    param->configItem = std::move(config);
    return param;
  }

  // One run of the try-download step, async, to its completion.
  static bool RunSubChain(const std::shared_ptr<AssetraProcessorParam>& param) {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool success = false;
    auto step = std::make_shared<AssetraTryResDownloadProcessor>();
    step->processWithParam(
        param, 1, nullptr,
        [&](bool ok, std::shared_ptr<AssetraError> error, std::shared_ptr<AssetraProcessorParam>) {
          std::lock_guard<std::mutex> lock(mutex);
          success = ok && !error;
          done = true;
          cv.notify_all();
        });
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(120), [&] { return done; });
    return done && success;
  }

 private:
  ka::testing::TempDir root_;
  std::shared_ptr<AssetraParam> record_;
  std::shared_ptr<AssetraAppInfo> appInfo_;
  std::shared_ptr<AssetraLocalResManager> manager_;
};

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
    const bool ok = Client::RunSubChain(param);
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
  Packages& packages = Packages::Get();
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
  Packages& packages = Packages::Get();
  if (!packages.ready()) return state.SkipWithError("no packages or no nginx");
  Client client(state.range(0) != 0);
  auto param = client.Param(packages.Record("present.zip", "https://127.0.0.1:1/present.zip"));
  // The package at its target and its folder unpacked, by one first run
  // from a copy (nothing is served at the address).
  fs::copy_file(packages.Path("present.zip"), param->downloadFilePath());
  if (!Client::RunSubChain(param)) return state.SkipWithError("the first install failed");
  const double seconds = TimeSubChains(state, param, nullptr);
  if (seconds > 0 && g_md5sum_seconds > 0) state.counters["x_md5sum"] = seconds / g_md5sum_seconds;
}

double g_theirs_seconds = 0;

void BM_CurlMd5sumUnzip(benchmark::State& state) {
  Packages& packages = Packages::Get();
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
  Packages& packages = Packages::Get();
  if (!packages.ready()) return state.SkipWithError("no packages or no nginx");
  Client client(false);
  auto param = client.Param(packages.Record("large.zip", packages.Url("large.zip")));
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
