/*
 * Runs a fixed set of write, read and load workloads against whatever store a factory supplies.
 * registerCases binds the factory to each workload; when Google Benchmark later calls a case, a
 * new folder and engine are made, the workload runs on that engine, and the engine is destroyed.
 * Each workload clears the store itself and keeps its setup out of the timing, either before the
 * loop or between PauseTiming and ResumeTiming.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <vector>

#include "bench/tessel/bench_engine.h"

namespace tessel_bench {

namespace {

constexpr int kWrites = 10000;
constexpr int kHotKeys = 100;
constexpr int kReads = 100000;
constexpr int kReadKeys = 10000;

std::string key(int i) { return "key-" + std::to_string(i); }
const std::string& value64() {
  static const std::string value(64, 'v');
  return value;
}

void writeInts(benchmark::State& state, Engine& engine) {
  for (auto _ : state) {
    state.PauseTiming();
    engine.clear();
    state.ResumeTiming();
    // Building the key string is part of the timed work here, equally for every store.
    for (int i = 0; i < kWrites; ++i) engine.putInt(key(i), i);
  }
  state.SetItemsProcessed(state.iterations() * kWrites);
}

void writeStrings(benchmark::State& state, Engine& engine) {
  for (auto _ : state) {
    state.PauseTiming();
    engine.clear();
    state.ResumeTiming();
    for (int i = 0; i < kWrites; ++i) engine.putString(key(i), value64());
  }
  state.SetItemsProcessed(state.iterations() * kWrites);
}

void overwrite(benchmark::State& state, Engine& engine) {
  for (auto _ : state) {
    state.PauseTiming();
    engine.clear();
    state.ResumeTiming();
    // The modulo folds the 10000 writes onto key-0 to key-99, so each key is written 100 times: i
    // = 0, 100 and 200 all hit key-0.
    for (int i = 0; i < kWrites; ++i) engine.putString(key(i % kHotKeys), value64());
  }
  state.SetItemsProcessed(state.iterations() * kWrites);
}

void reads(benchmark::State& state, Engine& engine) {
  engine.clear();
  for (int i = 0; i < kReadKeys; ++i) engine.putInt(key(i), i);
  // The fixed seed gives every store the same key sequence, and building the strings here leaves
  // only lookups in the timed loop.
  std::mt19937 random(42);
  std::vector<std::string> order;
  for (int i = 0; i < kReads; ++i) order.push_back(key(static_cast<int>(random() % kReadKeys)));
  for (auto _ : state) {
    int value = 0;
    for (const std::string& k : order) {
      if (!engine.getInt(k, &value)) throw std::runtime_error("a present key was not found");
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * kReads);
}

void loads(benchmark::State& state, Engine& engine) {
  const int keys = static_cast<int>(state.range(0));
  engine.clear();
  for (int i = 0; i < keys; ++i) engine.putString(key(i), value64());
  for (auto _ : state) {
    state.PauseTiming();
    engine.prepareLoad();
    state.ResumeTiming();
    engine.load();
  }
  state.SetItemsProcessed(state.iterations() * keys);
}

}  // namespace

std::string freshDirectory(const std::string& name) {
  static const std::string base = [] {
    std::string pattern = (std::filesystem::current_path() / "tessel-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real path when it is
    // returned.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }();
  static int counter = 0;
  const std::string dir = base + "/" + name + "-" + std::to_string(++counter);
  std::filesystem::create_directories(dir);
  return dir;
}

void registerCases(const std::string& store, EngineFactory factory) {
  using Case = void (*)(benchmark::State&, Engine&);
  auto add = [&](const std::string& name, Case run) {
    // The inner lambda copies what it needs because it runs after registerCases has returned. The
    // framework may call it several times while settling the iteration count; the counter in
    // freshDirectory gives each call its own folder.
    return benchmark::RegisterBenchmark((name + "/" + store).c_str(),
                                        [factory, run, store, name](benchmark::State& state) {
                                          auto engine = factory(freshDirectory(store));
                                          run(state, *engine);
                                        });
  };
  add("WriteInt10k", writeInts)->Unit(benchmark::kMillisecond);
  add("WriteString64x10k", writeStrings)->Unit(benchmark::kMillisecond);
  add("Overwrite100Keys10k", overwrite)->Unit(benchmark::kMillisecond);
  add("Read100k", reads)->Unit(benchmark::kMillisecond);
  add("Load", loads)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

}  // namespace tessel_bench
