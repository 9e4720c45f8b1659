// The store's log function: one line per call, dropped below the
// process-wide level, handed to the process-wide handler when one is set,
// else printed as "[L] <file:line::function> message". Level and handler
// are atomics: both clients set them from their own threads.
#pragma once

#include <string>

namespace tessel {

enum TesselLogLevel {
  TesselLogLevelDebug = 0,
  TesselLogLevelInfo = 1,
  TesselLogLevelWarning = 2,
  TesselLogLevelError = 3,
};

// Receives (level, source base name, line, function, finished message).
// It may be called from any thread that uses a store.
using TesselLogHandler = void (*)(int level, const char* file, int line, const char* function,
                                  const std::string& message);

void setTesselLogLevel(int level);
int tesselLogLevel();
void setTesselLogHandler(TesselLogHandler handler);
TesselLogHandler tesselLogHandler();

// "D", "I", "W", "E", or "N" for any other level.
const char* tesselLogLevelName(int level);

void tesselLog(int level, const char* file, const char* function, int line, const char* format,
               ...) __attribute__((format(printf, 5, 6)));

// The part after the last '/' or '\\'.
constexpr const char* tesselBaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

}  // namespace tessel

#define TESSEL_LOG(level, ...) \
  ::tessel::tesselLog((level), ::tessel::tesselBaseName(__FILE__), __func__, __LINE__, __VA_ARGS__)
#define TesselDebug(...) TESSEL_LOG(::tessel::TesselLogLevelDebug, __VA_ARGS__)
#define TesselInfo(...) TESSEL_LOG(::tessel::TesselLogLevelInfo, __VA_ARGS__)
#define TesselWarning(...) TESSEL_LOG(::tessel::TesselLogLevelWarning, __VA_ARGS__)
#define TesselError(...) TESSEL_LOG(::tessel::TesselLogLevelError, __VA_ARGS__)
