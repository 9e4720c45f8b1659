// The handle of one download of AssetraDownloadImpl: the request as the
// caller made it and the transfer that performs it. Shared by the caller,
// the implementation's registry and the download's thread; cancel is safe
// from any thread.
#pragma once

#include <memory>
#include <string>

#include "assetra/core/protocol/vant_download_protocol.h"
#include "platform/export.h"

class AssetraDownloadRegistry;

namespace assetra {
class Downloader;
}

class KA_EXPORT AssetraDownloadToken : public VANTDownloadTaskProtocol,
                                       public std::enable_shared_from_this<AssetraDownloadToken> {
 public:
  // The transfer reports progress to `progress` (when set) with both
  // counts cut to their low 32 bits.
  AssetraDownloadToken(std::string url, std::string outputPath, VANTDownloadPriority priority,
                       VANTDownloadProgress progress, VANTDownloadCompletion completion,
                       std::shared_ptr<AssetraDownloadRegistry> owner);
  ~AssetraDownloadToken() override;
  AssetraDownloadToken(const AssetraDownloadToken&) = delete;
  AssetraDownloadToken& operator=(const AssetraDownloadToken&) = delete;

  // True when the download was still open: it is cancelled and its
  // completion gets (200, 1003) before this returns. False afterwards.
  bool cancel() override;

  const std::string& url() const { return url_; }
  const std::string& outputPath() const { return outputPath_; }
  VANTDownloadPriority priority() const { return priority_; }
  const VANTDownloadCompletion& completion() const { return completion_; }
  assetra::Downloader& transfer() const { return *transfer_; }

 private:
  const std::string url_;
  const std::string outputPath_;
  const std::unique_ptr<assetra::Downloader> transfer_;
  const VANTDownloadPriority priority_;
  const VANTDownloadProgress progress_;
  const VANTDownloadCompletion completion_;
  const std::shared_ptr<AssetraDownloadRegistry> owner_;
};
