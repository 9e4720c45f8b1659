// The one object of a benchmark program that holds a service or an
// instance: made on first use by the benchmark that needs it, and released
// by main after the runs, so that it stops before the process ends.
// Benchmark thread only. A type with a private constructor befriends
// Instance<T>.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>

namespace assetra::bench {

template <class T>
std::unique_ptr<T>& InstanceSlot() {
  static std::unique_ptr<T> slot;
  return slot;
}

template <class T>
T& Instance() {
  std::unique_ptr<T>& slot = InstanceSlot<T>();
  if (!slot) slot.reset(new T());
  return *slot;
}

template <class T>
void ReleaseInstance() {
  InstanceSlot<T>().reset();
}

// The benchmark main, releasing T's object after the runs.
template <class T>
int RunThenRelease(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  ReleaseInstance<T>();
  benchmark::Shutdown();
  return 0;
}

}  // namespace assetra::bench
