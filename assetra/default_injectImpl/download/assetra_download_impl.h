// The resource client's default downloader: one HTTP(S) GET of an address
// into a file per download, each on its own counted network thread
// (konfa::WaitForNetworkTasks waits for them too), with progress, one
// completion per accepted download and cancellation. Every method is safe
// from any thread. The open downloads live in a registry that the
// downloads co-own, so an instance may be released while they run.
#pragma once

#include <memory>
#include <string>

#include "assetra/core/protocol/vant_download_protocol.h"
#include "platform/export.h"

class AssetraDownloadRegistry;
class AssetraDownloadToken;

class KA_EXPORT AssetraDownloadImpl : public VANTDownloadProtocol {
 public:
  AssetraDownloadImpl();
  ~AssetraDownloadImpl() override;
  AssetraDownloadImpl(const AssetraDownloadImpl&) = delete;
  AssetraDownloadImpl& operator=(const AssetraDownloadImpl&) = delete;

  // The process-wide instance, made on first use.
  static std::shared_ptr<AssetraDownloadImpl> sharedInstance();

  // Always VANTNetworkStatusUnknown (10).
  VANTNetworkStatus networkStatus() override;

  // A refused address gets (200, 1000 "invalid url") on the calling
  // thread and an empty handle; nothing else is touched. Otherwise the
  // output's folder is made and the download starts on its own thread.
  // Throws std::system_error when no thread can be started (the download
  // is then not registered and reports nothing).
  std::shared_ptr<VANTDownloadTaskProtocol> downloadWithUrl(const std::string& url,
                                                            const std::string& path,
                                                            VANTDownloadPriority priority,
                                                            VANTDownloadProgress progress,
                                                            VANTDownloadCompletion completion) override;

  // Cancels an open download of this instance: true when it was open.
  bool cancel(const std::shared_ptr<AssetraDownloadToken>& token);

 private:
  std::shared_ptr<AssetraDownloadToken> buildDownloadTokenWithUrlString(
      const std::string& url, const std::string& path, VANTDownloadPriority priority,
      VANTDownloadProgress progress, VANTDownloadCompletion completion);
  // The body of a download's thread: the transfer, then its completion
  // unless a cancel took the token first.
  static void asyncComplete(const std::shared_ptr<AssetraDownloadRegistry>& registry,
                            const std::shared_ptr<AssetraDownloadToken>& token);

  const std::shared_ptr<AssetraDownloadRegistry> registry_;
};
