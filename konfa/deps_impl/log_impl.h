// LogImpl: the configuration client's default ILog. It writes nothing by
// itself: each line goes to up to three sinks its owner sets, and it answers
// the lowest level the log routing lets through. No lock: set sinks and
// level before installing it; lines then come from any thread at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "konfa/core/konfa_interfaces.h"
#include "platform/export.h"

namespace konfa {

class KA_EXPORT LogImpl : public ILog {
 public:
  using LogSink = std::function<void(const std::string& line)>;
  using LevelLogSink = std::function<void(int level, const std::string& line)>;
  using RawLogSink = std::function<void(int level, const std::string& file, int line,
                                        const std::string& function, const std::string& message)>;

  LogImpl();
  LogImpl(const LogImpl& other);
  LogImpl& operator=(const LogImpl& other);
  ~LogImpl() override;

  void SetLogSink(LogSink sink);
  void SetLevelLogSink(LevelLogSink sink);
  void SetRawLogSink(RawLogSink sink);
  LogSink GetLogSink() const;
  LevelLogSink GetLevelLogSink() const;
  RawLogSink GetRawLogSink() const;
  // Lines below `level` are dropped by the log routing before formatting.
  void SetLogLevel(int level);

 protected:
  // Each passes the call to its sink when one is set, else does nothing.
  void Log(const std::string& line) override;
  void LevelLog(int level, const std::string& line) override;
  void RawLog(int level, const std::string& file, int line, const std::string& function,
              const std::string& message) override;
  int GetLogLevel() override;

 private:
  // Destroyed in reverse order: raw, level, plain.
  LogSink log_sink_;
  LevelLogSink level_log_sink_;
  RawLogSink raw_log_sink_;
  int32_t log_level_ = 0;
};

}  // namespace konfa
