// Read latency of the data manager while pull responses apply, beside a
// plain shared_mutex-guarded unordered_map doing the same work in the same
// run; and the time of the synchronous load at start by store size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "konfa/core/internal/data/data_manager.h"
#include "tests/support/memory_kv_storage.h"
#include "tests/support/pull_response.h"

namespace konfa {
namespace {

using Clock = std::chrono::steady_clock;

// 1000 is a multiple of kResponseItems, so ten rounds of 100 name every key exactly once. Filling
// the manager relies on this: with a remainder, kItems / kResponseItems would round down and leave
// the last keys unsent.
constexpr int kItems = 1000;
constexpr int kReaders = 8;
constexpr int kReadsPerThread = 20000;
constexpr int kResponseItems = 100;

std::string Key(int i) { return "item_" + std::to_string(i); }

// Each round covers the next block of 100 keys and wraps at kItems: round 3 names item_300 to
// item_399 with value "v3", and round 13 would name the same keys with "v13".
KonfaPullResponse Response(int round) {
  testing::TestResponse reply;
  for (int i = 0; i < kResponseItems; ++i) {
    reply.items.push_back({Key((round * kResponseItems + i) % kItems), "v" + std::to_string(round)});
  }
  return testing::DecodedPullResponse(reply);
}

// Runs kReaders threads that each time kReadsPerThread calls of `read`
// (random keys) while `write` runs in a loop on another thread, back to
// back or one every state.range(0) microseconds; reports p50/p99 of one
// read and the writes done. The fixed rate lets code whose writes take
// different times meet as many writes in the reads.
void MeasureReads(benchmark::State& state, const std::function<void(const std::string&)>& read,
                  const std::function<void(int)>& write) {
  // A period of 0 turns the pacing off, and the writer then loops with no pause.
  const std::chrono::microseconds period(state.range(0));
  std::vector<int64_t> latencies;
  int64_t writes = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> rounds{0};
    // The writer holds references to stop, rounds and first, so it must be joined before this
    // iteration's locals go away.
    std::thread writer([&] {
      const auto first = Clock::now();
      for (int round = 0; !stop; ++round) {
        write(round);
        ++rounds;
        // Deadlines count from the first write, not from the end of the last one, so a slow write
        // does not shift the schedule. At 2000 microseconds, rounds 1 and 2 are due at 2 ms and 4
        // ms; a late writer does not sleep until it has caught up.
        if (period.count() > 0) std::this_thread::sleep_until(first + (round + 1) * period);
      }
    });
    // Each reader appends to its own vector and the outer one never grows, so the readers need no
    // lock that would disturb the latencies.
    std::vector<std::vector<int64_t>> per_thread(kReaders);
    std::vector<std::thread> readers;
    const auto start = Clock::now();
    for (int r = 0; r < kReaders; ++r) {
      readers.emplace_back([&, r] {
        // Seeding with the reader's index gives reader r the same key sequence in every iteration
        // and in both benchmarks, so the manager and the baseline answer the same lookups.
        std::mt19937 random(static_cast<unsigned>(r));
        std::uniform_int_distribution<int> pick(0, kItems - 1);
        std::vector<std::string> keys;
        // The keys are made before the first read, which keeps random numbers and string building
        // out of the single latencies. The iteration time still includes them, as it runs from
        // before the readers start.
        for (int i = 0; i < kReadsPerThread; ++i) keys.push_back(Key(pick(random)));
        auto& out = per_thread[r];
        out.reserve(kReadsPerThread);
        for (const std::string& key : keys) {
          const auto before = Clock::now();
          read(key);
          out.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - before)
                            .count());
        }
      });
    }
    for (auto& reader : readers) reader.join();
    // Taken before the writer is stopped, so its last write and last sleep, up to one period long,
    // do not count.
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    stop = true;
    writer.join();
    // Read after the join, when the count is final.
    writes += rounds;
    for (const auto& out : per_thread) latencies.insert(latencies.end(), out.begin(), out.end());
  }
  std::sort(latencies.begin(), latencies.end());
  // Picks the sample at the rounded-down rank and needs at least one sample. Three iterations of 8
  // x 20000 reads give 480000, so p99 is the sorted element at index 475199.
  auto percentile = [&](double p) {
    return static_cast<double>(latencies[static_cast<size_t>(p * (latencies.size() - 1))]);
  };
  state.counters["p50_ns"] = percentile(0.50);
  state.counters["p99_ns"] = percentile(0.99);
  state.counters["applies"] = static_cast<double>(writes);
}

void BM_DataManagerReadsWhileApplying(benchmark::State& state) {
  auto store = std::make_shared<testing::MemoryKVStorage>();
  auto manager =
      std::make_shared<DataManager>(std::make_shared<KonfaSetting>(KonfaConfig()), store);
  manager->Init();
  std::vector<KonfaPullResponse> responses;
  // Decoded ahead of time, so the writer thread spends its rounds on applying alone.
  for (int round = 0; round < kItems / kResponseItems; ++round) responses.push_back(Response(round));
  // One pass over all ten responses before timing, so the readers ask for keys the manager has
  // already been given.
  for (const auto& response : responses) {
    manager->HandleResponseData(response, manager->GetStorageGeneration());
  }
  const uint64_t generation = manager->GetStorageGeneration();
  MeasureReads(
      state, [&](const std::string& key) { benchmark::DoNotOptimize(manager->GetDataByKey(key)); },
      [&](int round) {
        // Each key occurs in one response only, so a timed apply repeats the values already sent
        // for its keys: round 12 sends responses[2] again, "v2" for item_200 to item_299.
        manager->HandleResponseData(responses[static_cast<size_t>(round) % responses.size()],
                                    generation);
      });
}
BENCHMARK(BM_DataManagerReadsWhileApplying)->Arg(0)->Arg(2000)->UseManualTime()->Iterations(3);

// The baseline: the same reads and writes of 100 items, on an unordered_map
// under one shared_mutex, with none of the data manager's work.
void BM_SharedMutexMapBaseline(benchmark::State& state) {
  std::shared_mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<KonfaData>> map;
  for (int i = 0; i < kItems; ++i) map[Key(i)] = std::make_shared<KonfaData>(Key(i));
  MeasureReads(
      state,
      [&](const std::string& key) {
        std::shared_lock<std::shared_mutex> lock(mutex);
        auto it = map.find(key);
        // The conditional yields a new shared_ptr, so a hit copies the pointer and raises its
        // reference count while the shared lock is held.
        benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
      },
      [&](int round) {
        // The 100 objects are made before the exclusive lock is taken, so readers are shut out
        // only for the map assignments. Those also drop the old pointers, which frees an old
        // object under the lock when nobody else holds it.
        std::vector<std::pair<std::string, std::shared_ptr<KonfaData>>> items;
        for (int i = 0; i < kResponseItems; ++i) {
          const std::string key = Key((round * kResponseItems + i) % kItems);
          items.emplace_back(key, std::make_shared<KonfaData>(key));
        }
        std::unique_lock<std::shared_mutex> lock(mutex);
        for (auto& [key, item] : items) map[key] = std::move(item);
      });
}
BENCHMARK(BM_SharedMutexMapBaseline)->Arg(0)->Arg(2000)->UseManualTime()->Iterations(3);

void BM_LoadAtStart(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto store = std::make_shared<testing::MemoryKVStorage>();
  for (int i = 0; i < count; ++i) {
    auto entry = std::make_shared<Config>();
    entry->key.value = Key(i);
    entry->value.value = testing::ValueObjectJson("value " + std::to_string(i * 7919), 1, 1);
    entry->op.value = 1;
    entry->report.value.hitSubTaskID.value = std::to_string(i);
    store->setObject(entry, entry->key.value);
  }
  store->setString(kKonfaRequestContextKey, "context");
  auto setting = std::make_shared<KonfaSetting>(KonfaConfig());
  for (auto _ : state) {
    // A new manager each time, so every Init starts from the same filled store. Building and
    // destroying the manager fall within the measured time too.
    auto manager = std::make_shared<DataManager>(setting, store);
    manager->Init();
    benchmark::DoNotOptimize(manager);
  }
  // Reports items per second, which makes the three store sizes comparable per item.
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LoadAtStart)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace konfa
