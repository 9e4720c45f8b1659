// Decides whether a downloaded package is unpacked: never when the model
// says so; otherwise the injected decision, overruled to true when the
// download address's extension (AssetraPathRules) is "zip" or "7z" in any
// case. Never changes the model. Safe from any thread as far as the
// injected object is.
#pragma once

#include <memory>

#include "assetra/core/protocol/assetra_auto_unzip_protocol.h"

class AssetraAutoUnzipMediator : public AssetraAutoUnzipProtocol {
 public:
  explicit AssetraAutoUnzipMediator(std::shared_ptr<AssetraAutoUnzipProtocol> autoUnzipProtocol);
  AssetraAutoUnzipMediator(const AssetraAutoUnzipMediator&) = delete;
  AssetraAutoUnzipMediator& operator=(const AssetraAutoUnzipMediator&) = delete;

  bool needUnzip(std::shared_ptr<AssetraAppInfo> appInfo,
                 std::shared_ptr<AssetraModel> model) override;
  ~AssetraAutoUnzipMediator() override;

 private:
  const std::shared_ptr<AssetraAutoUnzipProtocol> autoUnzipProtocol_;
};
