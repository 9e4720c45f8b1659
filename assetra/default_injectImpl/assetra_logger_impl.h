// AssetraLoggerImpl: the resource client's default logger. It keeps lines
// at or above its minimum level, formats each as one text line and hands
// it, with its level, to one callback; it writes nothing itself, and
// without a callback every line is dropped. Lines come from any thread at
// once, and the callback is called on the logging thread, so it must be
// safe from several threads. The callback and level may be replaced while
// lines flow: a line uses the callback it found when it started. The
// level is atomic; the callback is an AssetraSharedSlot.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assetra/core/protocol/vant_log_protocol.h"
#include "assetra/core/util/assetra_shared_slot.h"
#include "platform/export.h"

class KA_EXPORT AssetraLoggerImpl : public VANTLogProtocol {
 public:
  using LevelLogCallback = std::function<void(int32_t level, const std::string& entry)>;

  // The process-wide logger, made on first use. Every call sets its
  // minimum level back to Verbose.
  static std::shared_ptr<AssetraLoggerImpl> sharedInstance();

  AssetraLoggerImpl();
  // Copies and moves carry the level and the callback.
  AssetraLoggerImpl(const AssetraLoggerImpl& other);
  AssetraLoggerImpl(AssetraLoggerImpl&& other) noexcept;
  AssetraLoggerImpl& operator=(const AssetraLoggerImpl& other);
  AssetraLoggerImpl& operator=(AssetraLoggerImpl&& other) noexcept;
  ~AssetraLoggerImpl() override;

  // Replaces the callback; an empty function removes it.
  void SetLevelLogCallback(LevelLogCallback callback);
  // Lines below `level` (signed) are dropped.
  void setLogLevel(VANTLogLevel level) override;
  // Drops a line below the minimum level or with an empty message;
  // otherwise passes (level, createLogEntry(...)) to the callback.
  void log(VANTLogLevel level, std::string tag, const char* file, const char* function, int line,
           std::string message) override;
  // The tags written one after the other form the tag of one line.
  void log(VANTLogLevel level, const std::vector<std::string>& tags, const char* file,
           const char* function, int line, std::string message);

  // "<level> | <tag> | <function> | <line> | <message>"; the file is left out.
  std::string createLogEntry(VANTLogLevel level, const std::string& tag, const char* file,
                             const char* function, int line, const std::string& message);
  // "[Verbose]" .. "[Fatal]" for 0 to 5, empty for 6, "[Unknown]" otherwise.
  std::string logLevelToString(VANTLogLevel level);
  // Nothing is buffered.
  void flushLog() override;

 private:
  bool accepts(VANTLogLevel level, const std::string& message) const;

  std::atomic<int32_t> minimumLevel_{VANTLogLevelVerbose};
  AssetraSharedSlot<const LevelLogCallback> callback_;
};
