// The host's decision whether a downloaded package is unpacked (injected
// through AssetraParam). Called from pipeline workers.
#pragma once

#include <memory>

#include "platform/export.h"

class AssetraAppInfo;
class AssetraModel;

class KA_EXPORT AssetraAutoUnzipProtocol {
 public:
  virtual bool needUnzip(std::shared_ptr<AssetraAppInfo> appInfo,
                         std::shared_ptr<AssetraModel> model) = 0;
  virtual ~AssetraAutoUnzipProtocol();
};
