// The host's minimum resource versions, injected through AssetraParam.
// Called from pipeline workers.
#pragma once

#include <memory>
#include <string>

#include "platform/export.h"

class AssetraAppInfo;

class KA_EXPORT AssetraVersionControlProtocol {
 public:
  virtual ~AssetraVersionControlProtocol();
  // The lowest resource version allowed for that resource of that application.
  virtual int minVersionWithAppInfo(std::shared_ptr<AssetraAppInfo> appInfo,
                                    std::string resId) = 0;
};
