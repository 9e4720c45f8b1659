// A host's log sink for the flat C interface's tests: a C function in the
// process-wide log slot that keeps every (level, text) line. Lines come
// from any thread. One at a time per process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetra::testing {

class CLogSink {
 public:
  struct Line {
    int32_t level;
    std::string text;
    bool operator==(const Line&) const = default;
  };

  // Installs the sink (setAssetraLogImpl) with no lines kept yet.
  CLogSink();
  // Empties the slot.
  ~CLogSink();
  CLogSink(const CLogSink&) = delete;
  CLogSink& operator=(const CLogSink&) = delete;

  std::vector<Line> Lines() const;
  // Every line as "<level> <text>", one per line, for failure output.
  std::string Text() const;
  void Clear();
};

}  // namespace assetra::testing
