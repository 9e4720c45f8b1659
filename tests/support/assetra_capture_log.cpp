/*
 * Collects log lines in memory and lets tests search them or wait for them. Lines arrive through
 * log, possibly from worker threads, and one mutex guards the list for writers and readers alike.
 * Each new line wakes the threads in WaitFor, which then count again. InstallCaptureLog connects
 * such a log to the process-wide centre.
 */
#include "tests/support/assetra_capture_log.h"

#include "assetra/core/assetra_center.h"

namespace assetra::testing {

void AssetraCaptureLog::log(VANTLogLevel level, std::string tag, const char* file,
                            const char* function, int line, std::string message) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Null names are stored as empty strings, since building a std::string from a null pointer is
  // undefined.
  lines_.push_back({static_cast<int>(level), std::move(tag), file != nullptr ? file : "",
                    function != nullptr ? function : "", line, std::move(message)});
  // Wakes all waiters, as each may be waiting for a different text.
  added_.notify_all();
}

std::vector<AssetraCaptureLog::Line> AssetraCaptureLog::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool AssetraCaptureLog::Contains(const std::string& needle) const { return Count(needle) > 0; }

int AssetraCaptureLog::Count(const std::string& needle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return CountLocked(needle);
}

bool AssetraCaptureLog::WaitFor(const std::string& needle, int count,
                                std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Lines already present count too, because the condition is checked before sleeping. The mutex
  // is released during the sleep, so log can add lines.
  return added_.wait_for(lock, timeout, [&] { return CountLocked(needle) >= count; });
}

// The caller must hold mutex_, which is not recursive. A message counts once however often it
// contains the text.
int AssetraCaptureLog::CountLocked(const std::string& needle) const {
  int count = 0;
  for (const Line& line : lines_) {
    if (line.message.find(needle) != std::string::npos) ++count;
  }
  return count;
}

std::string AssetraCaptureLog::Text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  for (const Line& line : lines_) text += line.message + "\n";
  return text;
}

void AssetraCaptureLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

std::shared_ptr<AssetraCaptureLog> InstallCaptureLog(
    const std::function<void(AssetraParam&)>& adjust) {
  auto log = std::make_shared<AssetraCaptureLog>();
  auto param = std::make_shared<AssetraParam>();
  param->depends.logProtocol = log;
  param->depends.kvStorageFactoryProtocol = std::make_shared<NullKVStorageFactory>();
  // Runs after the defaults are set, so it can replace them, and before initSDK gets the record.
  if (adjust) adjust(*param);
  AssetraCenter::sharedInstance()->initSDK(param);
  log->Clear();  // what initSDK itself said
  return log;
}

}  // namespace assetra::testing
