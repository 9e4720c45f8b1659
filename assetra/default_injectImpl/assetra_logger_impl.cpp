#include "assetra/default_injectImpl/assetra_logger_impl.h"

#include <utility>

namespace {

constexpr const char* kSeparator = " | ";

}  // namespace

std::shared_ptr<AssetraLoggerImpl> AssetraLoggerImpl::sharedInstance() {
  static const std::shared_ptr<AssetraLoggerImpl> instance = std::make_shared<AssetraLoggerImpl>();
  instance->setLogLevel(VANTLogLevelVerbose);
  return instance;
}

AssetraLoggerImpl::AssetraLoggerImpl() = default;

AssetraLoggerImpl::AssetraLoggerImpl(const AssetraLoggerImpl& other)
    : VANTLogProtocol(other),
      minimumLevel_(other.minimumLevel_.load()),
      callback_(other.callback_.load()) {}

AssetraLoggerImpl::AssetraLoggerImpl(AssetraLoggerImpl&& other) noexcept
    : VANTLogProtocol(std::move(other)),
      minimumLevel_(other.minimumLevel_.load()),
      callback_(other.callback_.exchange(nullptr)) {}

AssetraLoggerImpl& AssetraLoggerImpl::operator=(const AssetraLoggerImpl& other) {
  if (this != &other) {
    minimumLevel_.store(other.minimumLevel_.load());
    callback_.store(other.callback_.load());
  }
  return *this;
}

AssetraLoggerImpl& AssetraLoggerImpl::operator=(AssetraLoggerImpl&& other) noexcept {
  if (this != &other) {
    minimumLevel_.store(other.minimumLevel_.load());
    callback_.store(other.callback_.exchange(nullptr));
  }
  return *this;
}

AssetraLoggerImpl::~AssetraLoggerImpl() = default;

void AssetraLoggerImpl::SetLevelLogCallback(LevelLogCallback callback) {
  std::shared_ptr<const LevelLogCallback> next;
  if (callback) next = std::make_shared<const LevelLogCallback>(std::move(callback));
  callback_.store(std::move(next));
}

void AssetraLoggerImpl::setLogLevel(VANTLogLevel level) { minimumLevel_.store(level); }

bool AssetraLoggerImpl::accepts(VANTLogLevel level, const std::string& message) const {
  return static_cast<int32_t>(level) >= minimumLevel_.load() && !message.empty();
}

void AssetraLoggerImpl::log(VANTLogLevel level, std::string tag, const char* file,
                            const char* function, int line, std::string message) {
  if (!accepts(level, message)) return;
  const std::string entry = createLogEntry(level, tag, file, function, line, message);
  // A callback replaced meanwhile stays alive until this line is delivered.
  const std::shared_ptr<const LevelLogCallback> callback = callback_.load();
  if (callback) (*callback)(static_cast<int32_t>(level), entry);
}

void AssetraLoggerImpl::log(VANTLogLevel level, const std::vector<std::string>& tags,
                            const char* file, const char* function, int line,
                            std::string message) {
  if (!accepts(level, message)) return;
  std::string tag;
  for (const std::string& part : tags) tag += part;
  log(level, std::move(tag), file, function, line, std::move(message));
}

std::string AssetraLoggerImpl::createLogEntry(VANTLogLevel level, const std::string& tag,
                                              const char* /*file*/, const char* function,
                                              int line, const std::string& message) {
  std::string entry = logLevelToString(level);
  entry += kSeparator;
  entry += tag;
  entry += kSeparator;
  if (function != nullptr) entry += function;
  entry += kSeparator;
  entry += std::to_string(line);
  entry += kSeparator;
  entry += message;
  return entry;
}

std::string AssetraLoggerImpl::logLevelToString(VANTLogLevel level) {
  switch (static_cast<int32_t>(level)) {
    case VANTLogLevelVerbose:
      return "[Verbose]";
    case VANTLogLevelDebug:
      return "[Debug]";
    case VANTLogLevelInfo:
      return "[Info]";
    case VANTLogLevelWarn:
      return "[Warn]";
    case VANTLogLevelError:
      return "[Error]";
    case VANTLogLevelFatal:
      return "[Fatal]";
    case 6:
      return "";
    default:
      return "[Unknown]";
  }
}

void AssetraLoggerImpl::flushLog() {}
