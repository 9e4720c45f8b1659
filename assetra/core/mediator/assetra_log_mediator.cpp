#include "assetra/core/mediator/assetra_log_mediator.h"

#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/protocol/vant_log_protocol.h"

AssetraLogMediator::AssetraLogMediator(std::shared_ptr<VANTLogProtocol> logProtocol)
    : logProtocol_(std::move(logProtocol)) {}

void AssetraLogMediator::log(int level, const std::string& file, int line,
                             const std::string& function, const std::string& message) noexcept {
  if (message.empty() || !logProtocol_) return;
  try {
    logProtocol_->log(static_cast<VANTLogLevel>(level), assetra_constants::kLogTag, file.c_str(),
                      function.c_str(), line, message);
  } catch (...) {
    // The host's logger failed; the line is lost, the caller goes on.
  }
}
