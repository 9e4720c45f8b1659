// Starts transfers through the injected VANTDownloadProtocol. Without
// one, downloadWithUrl answers an empty handle and calls neither callback
// (callers treat that as a failed start) and networkStatus answers 10.
// Safe from any thread as far as the injected object is.
#pragma once

#include <memory>
#include <string>

#include "assetra/core/protocol/vant_download_protocol.h"

class AssetraDownloadMediator : public VANTDownloadProtocol {
 public:
  explicit AssetraDownloadMediator(std::shared_ptr<VANTDownloadProtocol> downloadProtocol);
  AssetraDownloadMediator(const AssetraDownloadMediator&) = delete;
  AssetraDownloadMediator& operator=(const AssetraDownloadMediator&) = delete;

  VANTNetworkStatus networkStatus() override;
  std::shared_ptr<VANTDownloadTaskProtocol> downloadWithUrl(
      const std::string& url, const std::string& path, VANTDownloadPriority priority,
      VANTDownloadProgress progress, VANTDownloadCompletion completion) override;
  ~AssetraDownloadMediator() override;

 private:
  const std::shared_ptr<VANTDownloadProtocol> downloadProtocol_;
};
