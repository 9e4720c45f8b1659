/*
 * Collects store log lines in a process-wide list through a handler installed for the lifetime of
 * a capture object. The list and its mutex are globals because the handler is a plain function, so
 * captures alive together would share them.
 */
#include "tests/support/tessel_log_capture.h"

#include <mutex>
#include <utility>

#include "tessel/tessel_log.h"

namespace ka::testing {

namespace {

std::mutex g_mutex;
std::vector<std::pair<int, std::string>> g_lines;

void keep(int level, const char*, int, const char*, const std::string& message) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.emplace_back(level, message);
}

}  // namespace

TesselLogCapture::TesselLogCapture() {
  // Drops lines left by an earlier capture, as the destructor keeps them; done before the handler
  // can add new ones.
  Clear();
  tessel::setTesselLogLevel(tessel::TesselLogLevelDebug);
  tessel::setTesselLogHandler(keep);
}

TesselLogCapture::~TesselLogCapture() {
  tessel::setTesselLogHandler(nullptr);
  tessel::setTesselLogLevel(tessel::TesselLogLevelInfo);
}

std::vector<std::string> TesselLogCapture::Messages(int level) const {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<std::string> out;
  for (const auto& [l, text] : g_lines) {
    if (l >= level) out.push_back(text);
  }
  return out;
}

bool TesselLogCapture::Contains(const std::string& needle, int level) const {
  // Searches a copy, so logging threads are not held up meanwhile.
  for (const std::string& line : Messages(level)) {
    if (line.find(needle) != std::string::npos) return true;
  }
  return false;
}

void TesselLogCapture::Clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
}

}  // namespace ka::testing
