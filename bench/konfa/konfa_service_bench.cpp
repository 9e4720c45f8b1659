// One full pull of 1,000 items end to end (host call to callback: sealing,
// the HTTPS POST to the local service, opening, decoding, the store and the
// listeners), beside a bare HTTPS POST of the same sealed envelope with the
// HTTP library, which gets the same answer and does nothing with it. Both
// make a new TLS connection per request, as the default network does. The
// full pull reports its time as a multiple of the bare POST's
// ("x_bare_post"), the client's own overhead.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "konfa/deps_impl/network_task.h"
#include "konfa/konfa_mgr.h"
#include "platform/signal_mask.h"
#include "tests/support/config_service.h"
#include "tests/support/pull_envelope.h"
#include "tests/support/temp_dir.h"

namespace konfa {
namespace {

constexpr int kItems = 1000;

// The local service with 1,000 items, started once for the whole run.
class Bench {
 public:
  static Bench& Get() {
    static Bench bench;
    return bench;
  }

  // Rewrites every item's value, so the next pull changes all of them.
  void WriteItems(const std::string& value_prefix) {
    Json::Value config = ka::testing::SampleServiceConfig();
    config["items"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < kItems; ++i) {
      Json::Value item(Json::objectValue);
      item["key"] = "item." + std::to_string(i);
      item["value"] = value_prefix + std::string(48, 'v') + std::to_string(i);
      item["report"] = std::to_string(i);
      item["scenes"].append(i % 10);
      config["items"].append(item);
    }
    ka::testing::WriteServiceConfig(config_path_, config);
  }

  ka::testing::ConfigService& service() { return *service_; }
  const std::string& root() const { return dir_.path(); }

 private:
  Bench() : config_path_(dir_.Join("service.json")) {
    platform::BlockBrokenPipeSignalInThisThread();
    WriteItems("a");
    ka::testing::ConfigServiceOptions options;
    options.config_path = config_path_;
    service_ = std::make_unique<ka::testing::ConfigService>(options);
    address_ = std::make_unique<ka::testing::ScopedServiceAddress>(service_->BaseUrl());
  }

  ka::testing::TempDir dir_;
  std::string config_path_;
  std::unique_ptr<ka::testing::ConfigService> service_;
  std::unique_ptr<ka::testing::ScopedServiceAddress> address_;
};

double g_bare_post_seconds = 0;

void BM_BarePost(benchmark::State& state) {
  Bench& bench = Bench::Get();
  const ka::testing::SealedPull sealed = ka::testing::SealPull(ka::testing::TestPull().ToJson());
  size_t answer_bytes = 0;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    httplib::SSLClient client("127.0.0.1", bench.service().port());
    client.set_ca_cert_path(ka::testing::DevFile("test_ca.pem").c_str());
    client.enable_server_certificate_verification(true);
    client.set_keep_alive(false);
    auto answer = client.Post("/v3/config/pull", sealed.envelope, "application/json");
    if (!answer || answer->status != 200) {
      state.SkipWithError("the bare POST failed");
      return;
    }
    answer_bytes = answer->body.size();
    benchmark::DoNotOptimize(answer->body.data());
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  g_bare_post_seconds = elapsed.count() / static_cast<double>(state.iterations());
  state.counters["request_bytes"] = static_cast<double>(sealed.envelope.size());
  state.counters["answer_bytes"] = static_cast<double>(answer_bytes);
}

// Runs one host pull and waits for its callback.
int PullOnce(KonfaService& service) {
  std::mutex mutex;
  std::condition_variable cv;
  int code = -1;
  service.RequestFullRemoteData({}, [&](int result, int, KonfaDataList items) {
    std::lock_guard<std::mutex> lock(mutex);
    code = items.size() == kItems ? result : -2;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  cv.wait_for(lock, std::chrono::seconds(60), [&] { return code != -1; });
  return code;
}

// Arg 0: the answer equals the stored items; arg 1: every value changed.
void BM_FullPull(benchmark::State& state) {
  Bench& bench = Bench::Get();
  const bool change = state.range(0) == 1;
  KonfaConfig config;
  config.app_id = ka::testing::kTestAppId;
  config.app_key = ka::testing::kTestAppKey;
  config.user_id = change ? "bench-changing" : "bench-steady";
  auto service = std::make_shared<KonfaService>();
  if (!service->Init(bench.root(), config, DependencyInjector()) || PullOnce(*service) != 0) {
    state.SkipWithError("the client did not start");
    return;
  }
  int round = 0;
  const auto started = std::chrono::steady_clock::now();
  std::chrono::duration<double> paused{0};
  for (auto _ : state) {
    if (change) {
      const auto pause = std::chrono::steady_clock::now();
      state.PauseTiming();
      bench.WriteItems(++round % 2 == 1 ? "b" : "a");
      state.ResumeTiming();
      paused += std::chrono::steady_clock::now() - pause;
    }
    if (PullOnce(*service) != 0) {
      state.SkipWithError("a pull failed");
      break;
    }
  }
  const std::chrono::duration<double> elapsed =
      std::chrono::steady_clock::now() - started - paused;
  const double per_pull = elapsed.count() / static_cast<double>(state.iterations());
  if (g_bare_post_seconds > 0) state.counters["x_bare_post"] = per_pull / g_bare_post_seconds;
  service->Destroy();
  WaitForNetworkTasks(30000);
}

BENCHMARK(BM_BarePost)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullPull)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace konfa
