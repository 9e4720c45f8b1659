// The process-wide scheduler of package downloads: requests wait first
// in, first out, and at most four transfers run at once, each through the
// download mediator of the parameters given to setParam.
//
// downloadWithUrl runs on the caller's thread, and so does the start it
// triggers; later starts and every completion run on the thread on which
// the implementation ended a transfer. Each transfer completes exactly
// once, after it has left the running list; one that cannot start (no
// parameters, no mediator centre, no injected downloader, an exception)
// completes at once with error 10002 on the thread that tried to start
// it. No lock is held while the implementation or a callback runs.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "assetra/core/download/assetra_file_download_token.h"
#include "assetra/core/protocol/vant_download_protocol.h"

class AssetraDownloadMediator;
class AssetraError;
class AssetraParam;

class AssetraFileDownloader : public std::enable_shared_from_this<AssetraFileDownloader> {
 public:
  static constexpr size_t kMaxRunning = 4;

  // The one downloader of the process, made on first use; empty only once
  // the process has begun to destroy its static objects.
  static std::shared_ptr<AssetraFileDownloader> sharedInstance();

  // REQUIRES: owned by a shared pointer (completions hold it weakly).
  AssetraFileDownloader();
  ~AssetraFileDownloader();
  AssetraFileDownloader(const AssetraFileDownloader&) = delete;
  AssetraFileDownloader& operator=(const AssetraFileDownloader&) = delete;

  void setParam(std::shared_ptr<AssetraParam> param);

  // Queues the transfer and starts what may start. The token may already
  // have started, or even completed, when this returns.
  std::shared_ptr<AssetraFileDownloadToken> downloadWithUrl(const std::string& url,
                                                            const std::string& path,
                                                            VANTDownloadPriority priority,
                                                            VANTDownloadProgress progress,
                                                            VANTDownloadCompletion completion);

  size_t runningCount() const;
  size_t pendingCount() const;

 private:
  void scheduleNext();
  void startToken(const std::shared_ptr<AssetraFileDownloadToken>& token);
  void finishToken(const std::shared_ptr<AssetraFileDownloadToken>& token, int code,
                   std::shared_ptr<AssetraError> error);
  std::shared_ptr<AssetraDownloadMediator> downloadMediator() const;

  std::atomic<std::shared_ptr<AssetraParam>> param_;
  // One mutex over both lists, so that counting the running transfers and
  // taking the next one are a single step.
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<AssetraFileDownloadToken>> running_;
  std::deque<std::shared_ptr<AssetraFileDownloadToken>> pending_;
};
