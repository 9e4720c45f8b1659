// The floor that a digest benchmark sets its time beside: md5sum run as a
// process over the same files, the best of three runs (process start
// included).
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace assetra::bench {

// Seconds of one md5sum over all the files; 0 when it failed.
inline double Md5sumSeconds(const std::vector<std::string>& files) {
  std::vector<std::string> argv = {"md5sum", "--"};
  argv.insert(argv.end(), files.begin(), files.end());
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    if (ka::testing::RunProgram(argv).exit_code != 0) return 0;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = run == 0 ? took.count() : std::min(best, took.count());
  }
  return best;
}

}  // namespace assetra::bench
