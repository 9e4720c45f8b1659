// The minimum-version answer of the flat C interface: asks the host's
// delegate slot, -1 (no limit) while it is empty. Called on the thread
// that validates a configuration, often several at once; keeps no state
// beyond its tag.
#pragma once

#include <memory>
#include <string>

#include "assetra/core/protocol/assetra_version_control_protocol.h"

class AssetraVersionControlProtocolImpl : public AssetraVersionControlProtocol {
 public:
  ~AssetraVersionControlProtocolImpl() override;

  // The delegate's answer for the identity (NULL to the delegate for an
  // empty one) and the id. Throws std::bad_alloc when the identity's
  // record cannot be built; the delegate is not called then.
  int minVersionWithAppInfo(std::shared_ptr<AssetraAppInfo> appInfo, std::string resId) override;

 private:
  const std::string tag_ = "AssetraVersionControlProtocolImpl:";
};
