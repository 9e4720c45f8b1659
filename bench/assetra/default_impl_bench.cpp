// The default implementations' hot paths: one sync of a multi-process
// store (open, map, add and release of the shared counter block) and one
// line through the default logger to a callback.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "assetra/default_injectImpl/assetra_logger_impl.h"
#include "assetra/default_injectImpl/kv/assetra_tessel_counter_name.h"
#include "assetra/default_injectImpl/kv/assetra_tessel_factory_impl.h"
#include "bench/assetra/scratch_dir.h"
#include "platform/shared_counter.h"

namespace {

// A counter block of the benchmark's own, removed afterwards.
class BenchCounterName {
 public:
  BenchCounterName() : name_("ka_bench_counter_" + std::to_string(::getpid())) {
    setAssetraTesselCounterName(name_);
  }
  ~BenchCounterName() {
    setAssetraTesselCounterName("TesselSharedMemory");
    std::remove(("/dev/shm/" + name_ + "." + std::to_string(::geteuid())).c_str());
  }
  // Whether a listener has made the block (polled, bounded).
  bool WaitForBlock() const {
    for (int i = 0; i < 2000; ++i) {
      platform::SharedCounter counter;
      if (counter.Open(name_, false)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  std::string name_;
};

void BM_MultiProcessSync(benchmark::State& state) {
  ScratchDir dir;
  BenchCounterName counter;
  std::shared_ptr<AssetraTesselFactoryImpl> factory = AssetraTesselFactoryImpl::sharedInstance();
  factory->initializeKVStorage(dir.path());
  // A store object lives as long as the process: a new name per run.
  static int run = 0;
  std::shared_ptr<AssetraKVStorageProtocol> store =
      factory->createKVStorageWithName("bench_sync_" + std::to_string(++run), true);
  if (!store || !counter.WaitForBlock()) {
    state.SkipWithError("no listener block");
    return;
  }
  for (auto _ : state) store->sync();
  store.reset();
}
BENCHMARK(BM_MultiProcessSync);

void BM_LoggerLine(benchmark::State& state) {
  AssetraLoggerImpl logger;
  size_t bytes = 0;
  logger.SetLevelLogCallback([&bytes](int32_t, const std::string& entry) { bytes += entry.size(); });
  const std::string message = "latestConfigForId:id=banner_version=3_taskId=";
  for (auto _ : state) {
    logger.log(VANTLogLevelInfo, "[Assetra]", __FILE__, "AssetraConfigCache::latestConfigForId",
               __LINE__, message);
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_LoggerLine);

}  // namespace
