// One full pull end to end (host call to callback: sealing, the HTTPS POST
// to the local service, opening, decoding, the store and the listeners),
// beside a bare HTTPS POST of the same sealed envelope with the HTTP
// library, which gets the same answer and does nothing with it. Both make
// a new TLS connection per request, as the default network does. The full
// pull reports its time as a multiple of the bare POST's ("x_bare_post"),
// the client's own overhead.
//
// The client's own work on one answer (from the answer's bytes to the
// host's callback: open, inflate, parse, decode, compare, store, notify)
// is timed alone with the same answer replayed by an injected network,
// beside one bare JsonCpp parse of the decrypted answer text; it reports
// its time as a multiple of that parse ("x_bare_parse").
//
// Arguments: the number of items, then 0 when every answer equals the
// stored items or 1 when every value changes from one answer to the next.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <json/reader.h>
#include <json/value.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "konfa/core/internal/encryption/konfa_aes.h"
#include "konfa/core/internal/util/base64.h"
#include "konfa/core/internal/util/gzip.h"
#include "konfa/deps_impl/network_task.h"
#include "konfa/konfa_mgr.h"
#include "platform/signal_mask.h"
#include "tests/support/config_service.h"
#include "tests/support/pull_envelope.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_dir.h"

namespace konfa {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// One answer of the local service, opened: the compressed response (to
// seal again under any request key) and its clear JSON text.
struct CapturedAnswer {
  std::string compressed;
  std::string text;
};

// The local service, started once for the whole run.
class Bench {
 public:
  static Bench& Get() {
    static Bench bench;
    return bench;
  }

  // Gives the service `count` items whose values start with `value_prefix`;
  // a pull after a change of prefix changes every item.
  void WriteItems(int count, const std::string& value_prefix) {
    Json::Value config = ka::testing::SampleServiceConfig();
    config["items"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
      Json::Value item(Json::objectValue);
      item["key"] = "item." + std::to_string(i);
      item["value"] = value_prefix + std::string(48, 'v') + std::to_string(i);
      item["report"] = std::to_string(i);
      item["scenes"].append(i % 10);
      config["items"].append(item);
    }
    ka::testing::WriteServiceConfig(config_path_, config);
  }

  // A bare POST of `envelope`; its answer body, or empty on failure.
  std::string Post(const std::string& envelope) {
    httplib::SSLClient client("127.0.0.1", service_->port());
    client.set_ca_cert_path(ka::testing::DevFile("test_ca.pem").c_str());
    client.enable_server_certificate_verification(true);
    client.set_keep_alive(false);
    auto answer = client.Post("/v3/config/pull", envelope, "application/json");
    if (!answer || answer->status != 200) return std::string();
    return answer->body;
  }

  // The service's answer to a full pull of `count` items with values of
  // `value_prefix`. Throws std::runtime_error when it does not open.
  CapturedAnswer Capture(int count, const std::string& value_prefix) {
    WriteItems(count, value_prefix);
    const ka::testing::SealedPull sealed =
        ka::testing::SealPull(ka::testing::TestPull().ToJson());
    const std::string body = Post(sealed.envelope);
    Json::Value root;
    if (!Json::Reader().parse(body, root) || !root["cipher_text"].isString()) {
      throw std::runtime_error("no answer to capture");
    }
    const std::string cipher_text = root["cipher_text"].asString();
    std::string cipher;
    if (!Base64Decode(cipher_text.data(), cipher_text.size(), &cipher)) {
      throw std::runtime_error("the captured answer is not Base64");
    }
    static const unsigned char kZeroIv[kAesKeyLength] = {};
    CapturedAnswer captured;
    captured.compressed.resize(cipher.size());
    AesDecrypt(reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size(),
               reinterpret_cast<const unsigned char*>(sealed.key.data()), kZeroIv,
               reinterpret_cast<unsigned char*>(captured.compressed.data()));
    GzipDecompress(captured.compressed.data(), captured.compressed.size(), &captured.text,
                   size_t{1} << 30);
    return captured;
  }

  const std::string& root() const { return dir_.path(); }

 private:
  Bench() : config_path_(dir_.Join("service.json")) {
    platform::BlockBrokenPipeSignalInThisThread();
    WriteItems(1, "a");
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

// Baselines by item count, measured before the benchmarks that divide by
// them.
std::map<int, double> g_bare_post_seconds;
std::map<int, double> g_bare_parse_seconds;

void BM_BarePost(benchmark::State& state) {
  Bench& bench = Bench::Get();
  const int count = static_cast<int>(state.range(0));
  bench.WriteItems(count, "a");
  const ka::testing::SealedPull sealed = ka::testing::SealPull(ka::testing::TestPull().ToJson());
  size_t answer_bytes = 0;
  const auto started = Clock::now();
  for (auto _ : state) {
    const std::string answer = bench.Post(sealed.envelope);
    if (answer.empty()) {
      state.SkipWithError("the bare POST failed");
      return;
    }
    answer_bytes = answer.size();
    benchmark::DoNotOptimize(answer.data());
  }
  const Seconds elapsed = Clock::now() - started;
  g_bare_post_seconds[count] = elapsed.count() / static_cast<double>(state.iterations());
  state.counters["request_bytes"] = static_cast<double>(sealed.envelope.size());
  state.counters["answer_bytes"] = static_cast<double>(answer_bytes);
}

// One parse of the text into a document, and its release. Kept out of line
// so that a profile can single it out.
[[gnu::noinline]] bool ParseBare(const std::string& text) {
  Json::Value root;
  const bool parsed = Json::Reader().parse(text, root, /*collectComments=*/false);
  benchmark::DoNotOptimize(root);
  return parsed;
}

void BM_BareParse(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const CapturedAnswer captured = Bench::Get().Capture(count, "a");
  const auto started = Clock::now();
  for (auto _ : state) {
    if (!ParseBare(captured.text)) {
      state.SkipWithError("the answer text does not parse");
      return;
    }
  }
  const Seconds elapsed = Clock::now() - started;
  g_bare_parse_seconds[count] = elapsed.count() / static_cast<double>(state.iterations());
  state.counters["text_bytes"] = static_cast<double>(captured.text.size());
}

// Runs one host pull and waits for its callback; 0 when it brought `count`
// items.
int PullOnce(KonfaService& service, size_t count) {
  std::mutex mutex;
  std::condition_variable cv;
  int code = -1;
  service.RequestFullRemoteData({}, [&](int result, int, KonfaDataList items) {
    std::lock_guard<std::mutex> lock(mutex);
    code = items.size() == count ? result : -2;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  cv.wait_for(lock, std::chrono::seconds(60), [&] { return code != -1; });
  return code;
}

KonfaConfig BenchConfig(const std::string& user) {
  KonfaConfig config;
  config.app_id = ka::testing::kTestAppId;
  config.app_key = ka::testing::kTestAppKey;
  config.user_id = user;
  return config;
}

std::string BenchUser(const char* kind, int count, bool change) {
  return std::string(kind) + "-" + std::to_string(count) + (change ? "-changing" : "-steady");
}

void BM_FullPull(benchmark::State& state) {
  Bench& bench = Bench::Get();
  const int count = static_cast<int>(state.range(0));
  const bool change = state.range(1) == 1;
  bench.WriteItems(count, "a");
  auto service = std::make_shared<KonfaService>();
  if (!service->Init(bench.root(), BenchConfig(BenchUser("pull", count, change)),
                     DependencyInjector()) ||
      PullOnce(*service, count) != 0) {
    state.SkipWithError("the client did not start");
    return;
  }
  int round = 0;
  const auto started = Clock::now();
  Seconds paused{0};
  for (auto _ : state) {
    if (change) {
      const auto pause = Clock::now();
      state.PauseTiming();
      bench.WriteItems(count, ++round % 2 == 1 ? "b" : "a");
      state.ResumeTiming();
      paused += Clock::now() - pause;
    }
    if (PullOnce(*service, count) != 0) {
      state.SkipWithError("a pull failed");
      break;
    }
  }
  const Seconds elapsed = Clock::now() - started - paused;
  const double per_pull = elapsed.count() / static_cast<double>(state.iterations());
  if (g_bare_post_seconds.count(count) != 0) {
    state.counters["x_bare_post"] = per_pull / g_bare_post_seconds[count];
  }
  service->Destroy();
  WaitForNetworkTasks(30000);
}

// Answers every pull inside Request with the next of its answers, sealed
// under the request's key, and notes when it handed the answer over.
class ReplayNetwork : public INetwork {
 public:
  explicit ReplayNetwork(std::vector<std::string> compressed)
      : compressed_(std::move(compressed)) {}

  void Request(KNHostEnvironment, int, const std::map<std::string, std::string>&,
               const std::map<std::string, std::string>&, const std::string&,
               const std::string& key, std::weak_ptr<INetworkCallback> callback) override {
    const std::string answer =
        testing::ServiceDouble::SealCompressed(compressed_[next_++ % compressed_.size()], key);
    const std::shared_ptr<INetworkCallback> locked = callback.lock();
    if (!locked) return;
    answered_at_ = Clock::now();
    locked->OnSuccess(answer, key);
  }
  void ReportRequest(KNHostEnvironment, int, const std::map<std::string, std::string>&,
                     const std::map<std::string, std::string>&, const std::string&,
                     std::weak_ptr<INetworkCallback>) override {}
  std::string GetBaseUrl(KNHostEnvironment) override { return std::string(); }
  void CancelRequest() override {}

  Clock::time_point answered_at() const { return answered_at_; }

 private:
  const std::vector<std::string> compressed_;
  size_t next_ = 0;
  Clock::time_point answered_at_;
};

void BM_AnswerWork(benchmark::State& state) {
  Bench& bench = Bench::Get();
  const int count = static_cast<int>(state.range(0));
  const bool change = state.range(1) == 1;
  std::vector<std::string> answers = {bench.Capture(count, "a").compressed};
  if (change) answers.push_back(bench.Capture(count, "b").compressed);
  auto network = std::make_shared<ReplayNetwork>(answers);
  DependencyInjector injector;
  injector.network = network;
  auto service = std::make_shared<KonfaService>();
  // The first pull fills the store with the first answer.
  if (!service->Init(bench.root(), BenchConfig(BenchUser("answer", count, change)), injector) ||
      PullOnce(*service, count) != 0) {
    state.SkipWithError("the client did not start");
    return;
  }
  Seconds total{0};
  for (auto _ : state) {
    Clock::time_point called_back;
    int code = -1;
    // The replaying network answers inside the call: the callback has run
    // when it returns.
    service->RequestFullRemoteData({}, [&](int result, int, KonfaDataList items) {
      called_back = Clock::now();
      code = items.size() == static_cast<size_t>(count) ? result : -2;
    });
    if (code != 0) {
      state.SkipWithError("a replayed pull failed");
      break;
    }
    const Seconds took = called_back - network->answered_at();
    total += took;
    state.SetIterationTime(took.count());
  }
  const double per_answer = total.count() / static_cast<double>(state.iterations());
  if (g_bare_parse_seconds.count(count) != 0) {
    state.counters["x_bare_parse"] = per_answer / g_bare_parse_seconds[count];
  }
  service->Destroy();
}

BENCHMARK(BM_BarePost)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullPull)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AnswerWork)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
}  // namespace konfa
