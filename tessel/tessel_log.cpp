/*
 * Formats a printf-style message into a string, then passes it to the installed handler or prints
 * it to stdout. The level test comes first, so a dropped call does no formatting. Level and
 * handler are separate atomics, not updated as a pair.
 */
#include "tessel/tessel_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace tessel {

namespace {

std::atomic<int> g_level{TesselLogLevelInfo};
std::atomic<TesselLogHandler> g_handler{nullptr};

}  // namespace

void setTesselLogLevel(int level) { g_level.store(level); }
int tesselLogLevel() { return g_level.load(); }
void setTesselLogHandler(TesselLogHandler handler) { g_handler.store(handler); }
TesselLogHandler tesselLogHandler() { return g_handler.load(); }

const char* tesselLogLevelName(int level) {
  switch (level) {
    case TesselLogLevelDebug:
      return "D";
    case TesselLogLevelInfo:
      return "I";
    case TesselLogLevelWarning:
      return "W";
    case TesselLogLevelError:
      return "E";
    default:
      return "N";
  }
}

void tesselLog(int level, const char* file, const char* function, int line, const char* format,
               ...) {
  // A threshold of 4 silences all four named levels.
  if (level < g_level.load()) return;
  std::string message(16, '\0');
  va_list args;
  va_start(args, format);
  // Each pass formats from its own copy: a va_list is spent once used.
  va_list first;
  va_copy(first, args);
  const int needed = std::vsnprintf(message.data(), message.size(), format, first);
  va_end(first);
  if (needed < 0) {
    va_end(args);
    return;
  }
  // The count excludes the terminator: 15 characters fit in 16 bytes, while 16 need a second pass
  // with 17.
  if (static_cast<size_t>(needed) >= message.size()) {
    message.assign(static_cast<size_t>(needed) + 1, '\0');
    va_list second;
    va_copy(second, args);
    std::vsnprintf(message.data(), message.size(), format, second);
    va_end(second);
  }
  va_end(args);
  // Cuts off the terminator and unused bytes, so size() equals the text length.
  message.resize(static_cast<size_t>(needed));

  // One load serves both test and call, so a concurrent reset cannot make this pointer null.
  if (TesselLogHandler handler = g_handler.load()) {
    handler(level, file, line, function, message);
    return;
  }
  std::printf("[%s] <%s:%d::%s> %s\n", tesselLogLevelName(level), file, line, function,
              message.c_str());
}

}  // namespace tessel
