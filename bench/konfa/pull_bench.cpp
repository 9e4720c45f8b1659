// One pull through the core end to end (enqueue to the host's callback)
// against the fake network, beside its parts measured in the same run:
// building and sealing the request, opening the answer, applying it, and
// the fake service's own sealing of the answer. End to end minus the sum
// of the parts is the queue's and the core's own overhead.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "konfa/core/create_konfa.h"
#include "konfa/core/internal/data/data_manager.h"
#include "konfa/core/internal/encryption/request_envelope.h"
#include "konfa/core/internal/net/konfa_request_factory.h"
#include "konfa/core/internal/net/protocol_decode.h"
#include "konfa_service_settings.h"
#include "tests/support/fake_network.h"
#include "tests/support/memory_kv_storage.h"
#include "tests/support/pull_outcomes.h"
#include "tests/support/pull_response.h"
#include "tests/support/service_double.h"

namespace konfa {
namespace {

using testing::ServiceDouble;

// Seals and opens the answers of the separately measured parts. The end-to-end pull uses the key
// of each call instead.
const std::string kKey = "k3yK3yk3yK3yk3yK";

// Shared by the request, apply and end-to-end benchmarks, so the parts are measured with the
// settings of the whole.
KonfaConfig BenchConfig() {
  KonfaConfig config;
  config.app_id = "benchmark-application";
  config.app_key = "benchmark-key";
  config.user_id = "user-0001";
  config.lumid = "device-0001";
  config.logic_environment = "test";
  config.platform = 13;
  config.language = "en";
  config.sdk_version = "0.3.0";
  config.app_version = "1.2.3";
  config.os_version = "12";
  config.custom_properties = {{"channel", "beta"}};
  return config;
}

// Item 3 becomes "item_3" with "value 23757" (3 * 7919) and sub task id "3". All benchmarks here
// that need an answer use this text, so equal counts mean equal answers.
std::string ResponseJson(int items) {
  testing::TestResponse reply;
  for (int i = 0; i < items; ++i) {
    reply.items.push_back({"item_" + std::to_string(i), "value " + std::to_string(i * 7919)});
    reply.items.back().hit_sub_task_id = std::to_string(i);
  }
  reply.context = "next-context";
  return testing::PullResponseJson(reply);
}

void BM_BuildAndSealRequest(benchmark::State& state) {
  KonfaSetting setting(BenchConfig());
  for (auto _ : state) {
    // The setting is made once, but the request object and its JSON are built anew in each run, so
    // their cost is counted together with the sealing.
    auto request = CreateFullRequest(setting, 4, {{"channel", "beta"}}, {}, nullptr);
    benchmark::DoNotOptimize(
        SealPullRequest(request->GetRequestJsonString(), build_settings::kServicePublicKeyPem));
  }
}
BENCHMARK(BM_BuildAndSealRequest);

void BM_PartOpenAnswer(benchmark::State& state) {
  // Compressed and sealed before the loop with the key that opens it, so only the opening is
  // timed.
  const std::string answer =
      ServiceDouble::SealCompressed(ServiceDouble::Gzip(ResponseJson(state.range(0))), kKey);
  for (auto _ : state) {
    KonfaPullResponse response;
    if (OpenPullAnswer(answer, kKey, response) != kEnvelopeOk) {
      state.SkipWithError("answer did not open");
      break;
    }
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(BM_PartOpenAnswer)->Arg(1000);

void BM_PartApplyAnswer(benchmark::State& state) {
  auto manager = std::make_shared<DataManager>(std::make_shared<KonfaSetting>(BenchConfig()),
                                               std::make_shared<testing::MemoryKVStorage>());
  manager->Init();
  KonfaPullResponse response;
  const std::string json = ResponseJson(state.range(0));
  // Decoding stays outside the loop because BM_PartOpenAnswer already counts it; doing it here too
  // would add it twice to the sum of the parts.
  DecodeKonfaPullResponse(json, response);
  const uint64_t generation = manager->GetStorageGeneration();
  for (auto _ : state) {
    // The first run meets an empty store and later ones bring the same items again. The end-to-end
    // pulls repeat one answer in the same way, so both mostly measure an unchanged answer.
    benchmark::DoNotOptimize(manager->HandleResponseData(response, generation));
  }
}
BENCHMARK(BM_PartApplyAnswer)->Arg(1000);

void BM_PartFakeServiceSeal(benchmark::State& state) {
  // Compressed once, as in BM_PullEndToEnd, so this part holds only the sealing that is repeated
  // for every pull.
  const std::string compressed = ServiceDouble::Gzip(ResponseJson(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ServiceDouble::SealCompressed(compressed, kKey));
}
BENCHMARK(BM_PartFakeServiceSeal)->Arg(1000);

// Arguments: items, and 1 to answer on a thread of the fake's own (the
// default network answers on a task thread), 0 inside Request.
void BM_PullEndToEnd(benchmark::State& state) {
  const std::string compressed = ServiceDouble::Gzip(ResponseJson(state.range(0)));
  const bool later = state.range(1) != 0;
  auto network = std::make_shared<testing::FakeNetwork>();
  // The script refers to `compressed` and `later` in this function, so it must not run after they
  // are gone. Sealing happens inside each call, under that call's key, since the client can open
  // the answer only with the key of its own request.
  network->SetScript([&](const testing::FakeNetwork::Call& call) {
    return testing::FakeNetwork::Action::Answer(ServiceDouble::SealCompressed(compressed, call.key),
                                                later);
  });
  DependencyInjector injector;
  injector.network = network;
  injector.kv_factory = std::make_shared<testing::MemoryKVStorageFactory>();
  std::shared_ptr<IKonfa> core = CreateKonfa(BenchConfig(), injector);
  if (!core->Init()) {
    state.SkipWithError("init failed");
    return;
  }
  for (auto _ : state) {
    // New outcomes for each pull, so waiting for one result cannot be met by an earlier pull's.
    auto outcomes = std::make_shared<testing::PullOutcomes>();
    core->RequestFullRemoteData(outcomes);
    // The order matters: the first code is read only after the wait has reported that a result is
    // there.
    if (!outcomes->WaitFor(1) || outcomes->Codes()[0] != 0) {
      state.SkipWithError("pull failed");
      break;
    }
    // The callback can arrive while the fake's answering thread is still finishing. Joining here
    // keeps threads from piling up across pulls and puts the join in the measured time.
    network->JoinThreads();
  }
  // A failed pull leaves the loop by break and so still gets here; only a failed Init returns
  // earlier.
  core->Destroy();
}
// Wall time is used because part of the work may run on other threads, which the CPU time of the
// benchmark's own thread would leave out.
BENCHMARK(BM_PullEndToEnd)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace konfa
