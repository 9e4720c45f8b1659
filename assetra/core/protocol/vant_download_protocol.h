// The host's downloader, injected through AssetraParam, and the handle of
// one started transfer. downloadWithUrl is called on the file
// downloader's callers' and completion threads; progress and completion
// may come on any thread, the completion once per transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/export.h"

class AssetraError;

enum VANTNetworkStatus : int32_t {
  VANTNetworkStatusNotReachable = 0,
  VANTNetworkStatusReachableViaWWAN = 1,
  VANTNetworkStatusReachableViaWiFi = 2,
  VANTNetworkStatusUnknown = 10,  // also the answer when no downloader is injected
};

// Passed through unchanged to the implementation.
enum VANTDownloadPriority : int32_t {
  VANTDownloadPriorityLow = -1,
  VANTDownloadPriorityDefault = 0,
  VANTDownloadPriorityHigh = 1,
};

using VANTDownloadProgress = std::function<void(int done, int total)>;
using VANTDownloadCompletion = std::function<void(int code, std::shared_ptr<AssetraError> error)>;

class KA_EXPORT VANTDownloadTaskProtocol {
 public:
  // True when a running transfer was cancelled; its completion then
  // reports the implementation's cancellation error.
  virtual bool cancel() = 0;
  virtual ~VANTDownloadTaskProtocol();
};

class KA_EXPORT VANTDownloadProtocol {
 public:
  virtual VANTNetworkStatus networkStatus() = 0;
  // An empty handle means the transfer did not start.
  virtual std::shared_ptr<VANTDownloadTaskProtocol> downloadWithUrl(
      const std::string& url, const std::string& path, VANTDownloadPriority priority,
      VANTDownloadProgress progress, VANTDownloadCompletion completion) = 0;
  virtual ~VANTDownloadProtocol();
};
