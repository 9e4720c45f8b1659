/*
 * Turns accepted log calls into text lines for the installed delegate. SetLogDelegate and
 * GetLogDelegate guard one process-wide weak pointer with a mutex. LogPrint asks DelegateAccepts
 * before it formats anything, then calls WriteLog, which fetches the delegate again, builds the
 * line and hands it over.
 */
#include "konfa/core/internal/util/log.h"

#include <chrono>
#include <ctime>
#include <mutex>

#include "platform/clock.h"
#include "platform/thread_id.h"

namespace konfa {
namespace {

// Never destroyed: detached threads of the client may still log while the
// process runs its exit handlers.
std::mutex& DelegateMutex() {
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}

std::weak_ptr<ILog>& Delegate() {
  static std::weak_ptr<ILog>* const delegate = new std::weak_ptr<ILog>;
  return *delegate;
}

// Does no bounds check: level must be 0 to 4, which WriteLog ensures before calling.
const char* LevelName(int level) {
  static const char* const kNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
  return kNames[level];
}

}  // namespace

void SetLogDelegate(std::weak_ptr<ILog> delegate) {
  std::lock_guard<std::mutex> lock(DelegateMutex());
  Delegate() = std::move(delegate);
}

std::weak_ptr<ILog> GetLogDelegate() {
  std::lock_guard<std::mutex> lock(DelegateMutex());
  return Delegate();
}

namespace log_internal {

bool DelegateAccepts(int level) {
  std::shared_ptr<ILog> log = GetLogDelegate().lock();
  return log != nullptr && level >= log->GetLogLevel();
}

}  // namespace log_internal

std::string GetLogTime() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  std::tm calendar{};
  if (!platform::UtcCalendarTime(seconds, &calendar)) return std::string();
  char text[64];
  // Twelve-hour clock: 15:04:05 is written as "03:04:05 PM".
  const size_t n = std::strftime(text, sizeof(text), "%Y-%m-%d %I:%M:%S %p", &calendar);
  return std::string(text, n);
}

void WriteLog(int level, const std::string& file, int line, const std::string& function,
              const std::string& message) {
  // Locked anew because the owner may have dropped the delegate since DelegateAccepts ran. The
  // shared pointer keeps it alive through the three calls below, which run without the mutex.
  std::shared_ptr<ILog> log = GetLogDelegate().lock();
  if (!log) return;
  if (level < kLogTrace || level > kLogError) return;
  const std::string head =
      StringFormat("[%s] tid:%d %s %s(%d)::%s", LevelName(level),
                   static_cast<int>(platform::CurrentThreadId()), GetLogTime(), file, line,
                   function);
  // The message travels as an argument, so a "%" in it stays literal.
  const std::string full = StringFormat("%s %s\n", head, message);
  log->Log(full);
  log->LevelLog(level, full);
  log->RawLog(level, file, line, function, message);
}

}  // namespace konfa
