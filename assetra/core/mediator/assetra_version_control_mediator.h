// The lowest accepted resource version, from the injected
// AssetraVersionControlProtocol or -1 without one. Safe from any thread
// as far as the injected object is.
#pragma once

#include <memory>
#include <string>

#include "assetra/core/protocol/assetra_version_control_protocol.h"

class AssetraVersionControlMediator : public AssetraVersionControlProtocol {
 public:
  explicit AssetraVersionControlMediator(
      std::shared_ptr<AssetraVersionControlProtocol> versionControlProtocol);
  AssetraVersionControlMediator(const AssetraVersionControlMediator&) = delete;
  AssetraVersionControlMediator& operator=(const AssetraVersionControlMediator&) = delete;
  ~AssetraVersionControlMediator() override;

  int minVersionWithAppInfo(std::shared_ptr<AssetraAppInfo> appInfo, std::string resId) override;

 private:
  const std::shared_ptr<AssetraVersionControlProtocol> versionControlProtocol_;
};
