// The file downloader's handle of one transfer: the request as the caller
// made it, and the download implementation's handle once the transfer has
// started. Shared between the caller, the downloader and the completion
// of the implementation; every method is safe from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "assetra/core/protocol/vant_download_protocol.h"

class AssetraFileDownloadToken : public VANTDownloadTaskProtocol {
 public:
  AssetraFileDownloadToken(std::string url, std::string path, VANTDownloadPriority priority,
                           VANTDownloadProgress progress, VANTDownloadCompletion completion);
  AssetraFileDownloadToken(const AssetraFileDownloadToken&) = delete;
  AssetraFileDownloadToken& operator=(const AssetraFileDownloadToken&) = delete;

  // Forwards to the running transfer's handle. False while the transfer
  // still waits in the queue (it then starts in its turn) and after it
  // has ended.
  bool cancel() override;
  ~AssetraFileDownloadToken() override;

  // Whether the transfer has ended (its completion has been called).
  bool isFinished() const { return finished_.load(); }

  const std::string url;
  const std::string path;
  const VANTDownloadPriority priority;
  const VANTDownloadProgress progress;
  const VANTDownloadCompletion completion;

 private:
  friend class AssetraFileDownloader;
  // Keeps the implementation's handle, unless the transfer has ended.
  void setTask(std::shared_ptr<VANTDownloadTaskProtocol> task);
  // True exactly once: the caller then ends the transfer. Drops the handle.
  bool markFinished();

  mutable std::mutex mutex_;
  std::shared_ptr<VANTDownloadTaskProtocol> task_;
  std::atomic<bool> finished_{false};
};
