// Local resources: a validated lookup (validLocalConfigWithId) of one
// package file of 1 MB and 100 MB and of an unpacked tree of 10,000
// files, with digests and without; and the cold-launch clean of an app
// root of 1,000 and 10,000 entries. A lookup with digests reports its
// time as a multiple of md5sum's over the same bytes ("x_md5sum", the
// floor, process start included); clean reports entries per second, which
// stays level when the cost grows linearly.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assetra/core/cache/assetra_config_cache.h"
#include "assetra/core/cache/assetra_task_config_cache.h"
#include "assetra/core/local/assetra_local_res_manager.h"
#include "assetra/core/local/assetra_res_cleaner.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/util/assetra_util.h"
#include "bench/assetra/md5sum_floor.h"
#include "tests/assetra/core/local/local_res_fixture.h"
#include "tests/support/assetra_capture_log.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Config = std::shared_ptr<AssetraConfigItem>;

// The client's record with its log lines dropped (no log cost in the
// times).
void DropLog(AssetraParam& param) {
  param.depends.logProtocol = std::make_shared<assetra::testing::DroppingLog>();
}

// Installs one record: a package file of `bytes` bytes as its local copy
// (range 0 > 0), or a folder of `files` files of 1 KiB each (range 1 > 0).
// Returns the files whose bytes a digest check reads.
std::vector<std::string> Install(const Config& config, int64_t bytes, int64_t files) {
  std::vector<std::string> read;
  if (files == 0) {
    config->relativeLocalPath = config->sourceRelativeLocalPath;
    ka::testing::WriteFile(config->getLocalPath(), std::string(static_cast<size_t>(bytes), 'p'));
    config->md5 = AssetraUtil::md5File(config->getLocalPath());
    read.push_back(config->getLocalPath());
    return read;
  }
  fs::create_directories(config->getLocalPath() + "/d");
  ka::testing::WriteFile(config->getSourceLocalPath(), "package");
  for (int64_t i = 0; i < files; ++i) {
    const std::string name = "d/f" + std::to_string(i) + ".png";
    const std::string content(1024, static_cast<char>('a' + i % 26));
    ka::testing::WriteFile(config->getLocalPath() + "/" + name, content);
    config->innerMd5[name] = AssetraUtil::md5String(content);
    read.push_back(config->getLocalPath() + "/" + name);
  }
  return read;
}

// Arguments: package bytes, tree files, digests on (1) or off (0).
void BM_ValidatedLookup(benchmark::State& state) {
  assetra::testing::LocalResEnvironment env(DropLog);
  AssetraLocalResManager manager(env.param(), env.appInfo());
  Config config = env.Record("r", 1);
  const std::vector<std::string> files = Install(config, state.range(0), state.range(1));
  manager.updateLocalConfig(config, "", AssetraLoadMode::Update);
  const bool digests = state.range(2) == 1;
  const double floor = digests ? assetra::bench::Md5sumSeconds(files) : 0;

  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!manager.validLocalConfigWithId("r", "", AssetraLoadMode::Update, digests)) {
      state.SkipWithError("the installed copy was refused");
      break;
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  const double perLookup = elapsed.count() / static_cast<double>(state.iterations());
  if (!digests) return;
  if (floor > 0) state.counters["x_md5sum"] = perLookup / floor;
  state.SetBytesProcessed(state.iterations() *
                          (state.range(0) > 0 ? state.range(0) : state.range(1) * 1024));
}
BENCHMARK(BM_ValidatedLookup)
    ->ArgNames({"bytes", "files", "md5"})
    ->Args({1 << 20, 0, 1})
    ->Args({100 << 20, 0, 1})
    ->Args({0, 10000, 1})
    ->Args({1 << 20, 0, 0})
    ->Args({100 << 20, 0, 0})
    ->Args({0, 10000, 0})
    ->Unit(benchmark::kMillisecond);

// An app root of `entries` entries in groups of three (version folder,
// package, lock file); every other group belongs to a stored record.
void BM_ColdLaunchClean(benchmark::State& state) {
  assetra::testing::LocalResEnvironment env(DropLog);
  auto factory = env.storageFactory();
  auto configCache = std::make_shared<AssetraConfigCache>(env.appInfo(), factory);
  auto taskCache = std::make_shared<AssetraTaskConfigCache>(env.appInfo(), factory);
  AssetraResCleaner cleaner(env.param(), env.appInfo(), configCache, taskCache);
  const int64_t groups = state.range(0) / 3;
  std::vector<Config> stale;
  for (int64_t i = 0; i < groups; ++i) {
    Config config = env.Record("r" + std::to_string(i), 1);
    if (i % 2 == 0) {
      configCache->updateLatestConfig(config);
    } else {
      stale.push_back(config);
    }
    fs::create_directory(config->getLocalPath());
    ka::testing::WriteFile(config->getSourceLocalPath(), "p");
    ka::testing::WriteFile(config->getSourceLocalPath() + ".lock", "");
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (const Config& config : stale) {
      fs::create_directory(config->getLocalPath());
      ka::testing::WriteFile(config->getSourceLocalPath(), "p");
      ka::testing::WriteFile(config->getSourceLocalPath() + ".lock", "");
    }
    state.ResumeTiming();
    cleaner.clean();
  }
  state.SetItemsProcessed(state.iterations() * groups * 3);
}
BENCHMARK(BM_ColdLaunchClean)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
