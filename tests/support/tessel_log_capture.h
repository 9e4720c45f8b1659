// Captures the store's log lines for tests: while a TesselLogCapture
// lives it is the process-wide store log handler (level 0, every line).
// Safe for concurrent logging.
#pragma once

#include <string>
#include <vector>

namespace ka::testing {

class TesselLogCapture {
 public:
  TesselLogCapture();
  ~TesselLogCapture();
  TesselLogCapture(const TesselLogCapture&) = delete;
  TesselLogCapture& operator=(const TesselLogCapture&) = delete;

  // Messages at `level` or above.
  std::vector<std::string> Messages(int level = 0) const;
  bool Contains(const std::string& needle, int level = 0) const;
  void Clear();
};

}  // namespace ka::testing
