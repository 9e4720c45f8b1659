// The host's logger, injected through AssetraParam. Called from any
// thread at once (callers' threads, queue workers, download threads); it
// must not call back into the resource client.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"

enum VANTLogLevel : int32_t {
  VANTLogLevelVerbose = 0,
  VANTLogLevelDebug = 1,
  VANTLogLevelInfo = 2,
  VANTLogLevelWarn = 3,
  VANTLogLevelError = 4,
  VANTLogLevelFatal = 5,
};

class KA_EXPORT VANTLogProtocol {
 public:
  virtual ~VANTLogProtocol();
  // message is finished text (no format string).
  virtual void log(VANTLogLevel level, std::string tag, const char* file, const char* function,
                   int line, std::string message) = 0;
  virtual void setLogLevel(VANTLogLevel level) = 0;
  virtual void flushLog() = 0;
};
