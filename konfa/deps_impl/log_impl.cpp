#include "konfa/deps_impl/log_impl.h"

#include <utility>

namespace konfa {

LogImpl::LogImpl() = default;
LogImpl::LogImpl(const LogImpl& other) = default;
LogImpl& LogImpl::operator=(const LogImpl& other) = default;
LogImpl::~LogImpl() = default;

void LogImpl::SetLogSink(LogSink sink) { log_sink_ = std::move(sink); }
void LogImpl::SetLevelLogSink(LevelLogSink sink) { level_log_sink_ = std::move(sink); }
void LogImpl::SetRawLogSink(RawLogSink sink) { raw_log_sink_ = std::move(sink); }
LogImpl::LogSink LogImpl::GetLogSink() const { return log_sink_; }
LogImpl::LevelLogSink LogImpl::GetLevelLogSink() const { return level_log_sink_; }
LogImpl::RawLogSink LogImpl::GetRawLogSink() const { return raw_log_sink_; }
void LogImpl::SetLogLevel(int level) { log_level_ = level; }

void LogImpl::Log(const std::string& line) {
  if (log_sink_) log_sink_(line);
}

void LogImpl::LevelLog(int level, const std::string& line) {
  if (level_log_sink_) level_log_sink_(level, line);
}

void LogImpl::RawLog(int level, const std::string& file, int line, const std::string& function,
                     const std::string& message) {
  if (raw_log_sink_) raw_log_sink_(level, file, line, function, message);
}

int LogImpl::GetLogLevel() { return log_level_; }

}  // namespace konfa
