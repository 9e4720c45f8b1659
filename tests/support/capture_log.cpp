#include "tests/support/capture_log.h"

namespace konfa::testing {

void CaptureLog::Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(line);
}

void CaptureLog::LevelLog(int, const std::string&) {}

void CaptureLog::RawLog(int level, const std::string& file, int line, const std::string& function,
                        const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  raw_.push_back(Raw{level, file, line, function, message});
}

std::vector<std::string> CaptureLog::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<CaptureLog::Raw> CaptureLog::RawLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return raw_;
}

bool CaptureLog::Contains(const std::string& needle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& line : lines_) {
    if (line.find(needle) != std::string::npos) return true;
  }
  return false;
}

std::string CaptureLog::Text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  for (const std::string& line : lines_) text += line;
  return text;
}

void CaptureLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
  raw_.clear();
}

}  // namespace konfa::testing
