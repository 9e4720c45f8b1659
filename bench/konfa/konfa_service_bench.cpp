// One full pull end to end (host call to callback: sealing, the HTTPS POST
// to the local service, opening, decoding, the store and the listeners),
// each followed by a bare HTTPS POST of a sealed pull of the same items with
// the HTTP library, which gets the same answer and does nothing with it.
// Both make a new TLS connection per request, as the default network does.
// The pulls report their time as a multiple of the bare POSTs' of the same
// iterations ("x_bare_post"), the client's own overhead.
//
// The client's own work on one answer (from the answer's bytes to the
// host's callback: open, inflate, parse, decode, compare, store, notify)
// is timed alone with the service's answer replayed by an injected network
// into the default store, each followed by one bare JsonCpp parse of that
// answer's decrypted text; it reports its time as a multiple of the parses'
// ("x_bare_parse").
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
#include <string>
#include <utility>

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
    const ka::testing::OpenedAnswer opened =
        ka::testing::OpenAnswer(Post(sealed.envelope), sealed.key);
    return {opened.compressed, opened.text};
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

// A bare POST of `envelope`, timed; zero when it failed.
Seconds TimedPost(Bench& bench, const std::string& envelope) {
  const auto started = Clock::now();
  if (bench.Post(envelope).empty()) return Seconds{0};
  return Clock::now() - started;
}

void BM_BarePost(benchmark::State& state) {
  Bench& bench = Bench::Get();
  const int count = static_cast<int>(state.range(0));
  bench.WriteItems(count, "a");
  const ka::testing::SealedPull sealed = ka::testing::SealPull(ka::testing::TestPull().ToJson());
  size_t answer_bytes = 0;
  for (auto _ : state) {
    const std::string answer = bench.Post(sealed.envelope);
    if (answer.empty()) {
      state.SkipWithError("the bare POST failed");
      return;
    }
    answer_bytes = answer.size();
    benchmark::DoNotOptimize(answer.data());
  }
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

Seconds TimedParse(const std::string& text) {
  const auto started = Clock::now();
  if (!ParseBare(text)) return Seconds{0};
  return Clock::now() - started;
}

void BM_BareParse(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const CapturedAnswer captured = Bench::Get().Capture(count, "a");
  for (auto _ : state) {
    if (!ParseBare(captured.text)) {
      state.SkipWithError("the answer text does not parse");
      return;
    }
  }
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

// Each iteration times one full pull, then (untimed) one bare POST of the
// same items, so the ratio compares the two under the same conditions.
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
  const ka::testing::SealedPull sealed = ka::testing::SealPull(ka::testing::TestPull().ToJson());
  int round = 0;
  Seconds pulls{0};
  Seconds posts{0};
  for (auto _ : state) {
    if (change) bench.WriteItems(count, ++round % 2 == 1 ? "b" : "a");
    const auto started = Clock::now();
    if (PullOnce(*service, count) != 0) {
      state.SkipWithError("a pull failed");
      break;
    }
    const Seconds took = Clock::now() - started;
    state.SetIterationTime(took.count());
    pulls += took;
    const Seconds post = TimedPost(bench, sealed.envelope);
    if (post.count() == 0) {
      state.SkipWithError("the bare POST failed");
      break;
    }
    posts += post;
  }
  if (posts.count() > 0) {
    state.counters["bare_post_ms"] =
        1000 * posts.count() / static_cast<double>(state.iterations());
    state.counters["x_bare_post"] = pulls / posts;
  }
  service->Destroy();
  WaitForNetworkTasks(30000);
}

// Answers every pull inside Request with the next of its answers, sealed
// under the request's key, and notes which one it handed over and when.
class ReplayNetwork : public INetwork {
 public:
  explicit ReplayNetwork(std::vector<std::string> compressed)
      : compressed_(std::move(compressed)) {}

  void Request(KNHostEnvironment, int, const std::map<std::string, std::string>&,
               const std::map<std::string, std::string>&, const std::string&,
               const std::string& key, std::weak_ptr<INetworkCallback> callback) override {
    last_ = next_++ % compressed_.size();
    const std::string answer = testing::ServiceDouble::SealCompressed(compressed_[last_], key);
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

  size_t last() const { return last_; }
  Clock::time_point answered_at() const { return answered_at_; }

 private:
  const std::vector<std::string> compressed_;
  size_t next_ = 0;
  size_t last_ = 0;
  Clock::time_point answered_at_;
};

// Each iteration times the client's work on one replayed answer, then
// (untimed) one bare parse of that answer's text.
void BM_AnswerWork(benchmark::State& state) {
  Bench& bench = Bench::Get();
  const int count = static_cast<int>(state.range(0));
  const bool change = state.range(1) == 1;
  std::vector<CapturedAnswer> captured = {bench.Capture(count, "a")};
  if (change) captured.push_back(bench.Capture(count, "b"));
  std::vector<std::string> compressed;
  for (const CapturedAnswer& answer : captured) compressed.push_back(answer.compressed);
  auto network = std::make_shared<ReplayNetwork>(compressed);
  DependencyInjector injector;
  injector.network = network;
  auto service = std::make_shared<KonfaService>();
  // The first pull fills the store with the first answer.
  if (!service->Init(bench.root(), BenchConfig(BenchUser("answer", count, change)), injector) ||
      PullOnce(*service, count) != 0) {
    state.SkipWithError("the client did not start");
    return;
  }
  Seconds work{0};
  Seconds parses{0};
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
    state.SetIterationTime(took.count());
    work += took;
    const Seconds parse = TimedParse(captured[network->last()].text);
    if (parse.count() == 0) {
      state.SkipWithError("the answer text does not parse");
      break;
    }
    parses += parse;
  }
  if (parses.count() > 0) {
    state.counters["bare_parse_ms"] =
        1000 * parses.count() / static_cast<double>(state.iterations());
    state.counters["x_bare_parse"] = work / parses;
  }
  service->Destroy();
}

// At least two seconds each: the 10,000-item pulls take a few hundred
// milliseconds.
BENCHMARK(BM_BarePost)
    ->Arg(1000)
    ->Arg(10000)
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareParse)->Arg(1000)->Arg(10000)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullPull)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_AnswerWork)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
}  // namespace konfa
