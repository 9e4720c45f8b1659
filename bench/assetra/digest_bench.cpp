// Package and inner-file digests: streaming MD5 of one large file (memory
// stays at one 4096-byte block whatever the size) and the check of an
// unpacked folder of many small files.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "assetra/core/util/assetra_util.h"
#include "bench/assetra/scratch_dir.h"

namespace {

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void BM_Md5File(benchmark::State& state) {
  ScratchDir dir;
  const std::string path = dir.Join("package.bin");
  writeFile(path, std::string(static_cast<size_t>(state.range(0)), 'x'));
  for (auto _ : state) benchmark::DoNotOptimize(AssetraUtil::md5File(path));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Md5File)->Arg(64 << 10)->Arg(16 << 20);

void BM_CheckInnerMd5ForFolder(benchmark::State& state) {
  ScratchDir dir;
  std::map<std::string, std::string> inner;
  std::filesystem::create_directory(dir.Join("sub"));
  for (int i = 0; i < state.range(0); ++i) {
    const std::string name = "sub/file" + std::to_string(i) + ".png";
    const std::string bytes(2048, static_cast<char>('a' + i % 26));
    writeFile(dir.Join(name), bytes);
    inner[name] = AssetraUtil::md5String(bytes);
  }
  for (auto _ : state) {
    if (!AssetraUtil::checkInnerMD5ForFolder(dir.path(), inner)) state.SkipWithError("mismatch");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CheckInnerMd5ForFolder)->Arg(200);

}  // namespace
