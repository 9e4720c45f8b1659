#include "tests/assetra/native/c_log_sink.h"

#include <mutex>

#include "assetra/native/assetra_c_api.h"

namespace assetra::testing {
namespace {

std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<CLogSink::Line>& sinkLines() {
  static std::vector<CLogSink::Line> lines;
  return lines;
}

void keepLine(int32_t level, const char* text) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  sinkLines().push_back({level, text});
}

}  // namespace

CLogSink::CLogSink() {
  Clear();
  setAssetraLogImpl(&keepLine);
}

CLogSink::~CLogSink() { setAssetraLogImpl(nullptr); }

std::vector<CLogSink::Line> CLogSink::Lines() const {
  std::lock_guard<std::mutex> lock(sinkMutex());
  return sinkLines();
}

std::string CLogSink::Text() const {
  std::string text;
  for (const Line& line : Lines()) text += std::to_string(line.level) + " " + line.text + "\n";
  return text;
}

void CLogSink::Clear() {
  std::lock_guard<std::mutex> lock(sinkMutex());
  sinkLines().clear();
}

}  // namespace assetra::testing
