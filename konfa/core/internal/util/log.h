// Log routing of the configuration client: every log call of the client
// becomes one line handed to the process-wide log delegate, an ILog held
// weakly (whoever installs it keeps it alive; the last install wins).
//
// Thread-safe: the delegate is copied under one mutex and used unlocked.
// Callers never pass the application key, a request key, the sign input,
// an item's value or a whole payload as an argument.
//
// Formats cannot be checked by the compiler here: call sites cast integer
// arguments to the type their conversion names ("%d" int, "%u" unsigned,
// "%lu" unsigned long, "%lld" long long). std::string arguments are passed
// as C strings.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "konfa/core/konfa_interfaces.h"

namespace konfa {

enum LogLevel {
  kLogTrace = 0,
  kLogDebug = 1,
  kLogInfo = 2,
  kLogWarn = 3,
  kLogError = 4,
};

void SetLogDelegate(std::weak_ptr<ILog> delegate);
std::weak_ptr<ILog> GetLogDelegate();

// "%Y-%m-%d %I:%M:%S %p" of the current time in UTC; empty on failure.
std::string GetLogTime();

// Builds the line "[LEVEL] tid:N time file(line)::function message\n"
// and calls Log, LevelLog and RawLog of the delegate, in that order.
void WriteLog(int level, const std::string& file, int line, const std::string& function,
              const std::string& message);

namespace log_internal {

// printf-style conversion of one argument: strings travel as C strings.
template <typename T>
inline auto FormatArg(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return value.c_str();
  } else {
    static_assert(std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_array_v<T> ||
                      std::is_enum_v<T>,
                  "log arguments are numbers, C strings or std::string");
    return value;
  }
}

template <typename... Args>
std::string FormatRaw(const char* format, Args... args) {
  const int needed = std::snprintf(nullptr, 0, format, args...);
  if (needed + 1 <= 0) return std::string();
  std::string out(static_cast<size_t>(needed) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, args...);
  out.resize(static_cast<size_t>(needed));
  return out;
}

// Whether a delegate is installed and writes lines of `level`.
bool DelegateAccepts(int level);

}  // namespace log_internal

// printf-style formatting into a string; empty when formatting fails.
template <typename... Args>
std::string StringFormat(const char* format, const Args&... args) {
  return log_internal::FormatRaw(format, log_internal::FormatArg(args)...);
}

// The log call. Dropped lines are never formatted. A message without
// arguments is written as it stands (a "%" in it is not interpreted).
template <typename... Args>
void LogPrint(int level, const char* file, int line, const char* function, const char* format,
              const Args&... args) {
  try {
    if (!log_internal::DelegateAccepts(level)) return;
    std::string message;
    if constexpr (sizeof...(Args) == 0) {
      message = format;
    } else {
      message = StringFormat(format, args...);
    }
    WriteLog(level, file, line, function, StringFormat("[%s]->%s", "Konfa", message));
  } catch (const std::exception&) {
    // A log call never fails its caller.
  }
}

// Base name of a source path, after its last "/" or "\".
constexpr const char* SourceBaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

}  // namespace konfa

#define KONFA_LOG(level, ...) \
  ::konfa::LogPrint((level), ::konfa::SourceBaseName(__FILE__), __LINE__, __func__, __VA_ARGS__)
#define KONFA_LOGT(...) KONFA_LOG(::konfa::kLogTrace, __VA_ARGS__)
#define KONFA_LOGD(...) KONFA_LOG(::konfa::kLogDebug, __VA_ARGS__)
#define KONFA_LOGI(...) KONFA_LOG(::konfa::kLogInfo, __VA_ARGS__)
#define KONFA_LOGW(...) KONFA_LOG(::konfa::kLogWarn, __VA_ARGS__)
#define KONFA_LOGE(...) KONFA_LOG(::konfa::kLogError, __VA_ARGS__)
