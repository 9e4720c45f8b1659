#include "assetra/core/mediator/assetra_version_control_mediator.h"

#include <utility>

AssetraVersionControlMediator::AssetraVersionControlMediator(
    std::shared_ptr<AssetraVersionControlProtocol> versionControlProtocol)
    : versionControlProtocol_(std::move(versionControlProtocol)) {}

AssetraVersionControlMediator::~AssetraVersionControlMediator() = default;

int AssetraVersionControlMediator::minVersionWithAppInfo(std::shared_ptr<AssetraAppInfo> appInfo,
                                                         std::string resId) {
  if (!versionControlProtocol_) return -1;
  return versionControlProtocol_->minVersionWithAppInfo(std::move(appInfo), std::move(resId));
}
