#include "assetra/core/download/assetra_file_downloader.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/assetra_log.h"
#include "assetra/core/mediator/assetra_download_mediator.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/util/assetra_process_singleton.h"

namespace {

// The downloader whose scheduling loop runs on this thread: a transfer
// that completes inside its own start must not start the next one from a
// nested loop (the outer loop does), or synchronous completions would
// recurse once per queued transfer.
thread_local const AssetraFileDownloader* schedulingOnThisThread = nullptr;

class SchedulingScope {
 public:
  explicit SchedulingScope(const AssetraFileDownloader* downloader)
      : outer_(schedulingOnThisThread) {
    schedulingOnThisThread = downloader;
  }
  ~SchedulingScope() { schedulingOnThisThread = outer_; }
  SchedulingScope(const SchedulingScope&) = delete;
  SchedulingScope& operator=(const SchedulingScope&) = delete;

 private:
  const AssetraFileDownloader* const outer_;
};

}  // namespace

std::shared_ptr<AssetraFileDownloader> AssetraFileDownloader::sharedInstance() {
  static AssetraProcessSingleton<AssetraFileDownloader> holder;
  return holder.get();
}

AssetraFileDownloader::AssetraFileDownloader() = default;

AssetraFileDownloader::~AssetraFileDownloader() = default;

void AssetraFileDownloader::setParam(std::shared_ptr<AssetraParam> param) {
  param_.store(std::move(param));
}

std::shared_ptr<AssetraFileDownloadToken> AssetraFileDownloader::downloadWithUrl(
    const std::string& url, const std::string& path, VANTDownloadPriority priority,
    VANTDownloadProgress progress, VANTDownloadCompletion completion) {
  auto token = std::make_shared<AssetraFileDownloadToken>(url, path, priority, std::move(progress),
                                                          std::move(completion));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(token);
  }
  scheduleNext();
  return token;
}

size_t AssetraFileDownloader::runningCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_.size();
}

size_t AssetraFileDownloader::pendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.size();
}

void AssetraFileDownloader::scheduleNext() {
  if (schedulingOnThisThread == this) return;
  const SchedulingScope scope(this);
  while (true) {
    std::shared_ptr<AssetraFileDownloadToken> next;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (running_.size() >= kMaxRunning || pending_.empty()) break;
      next = std::move(pending_.front());
      pending_.pop_front();
      running_.push_back(next);
    }
    startToken(next);
  }
}

std::shared_ptr<AssetraDownloadMediator> AssetraFileDownloader::downloadMediator() const {
  const std::shared_ptr<AssetraParam> param = param_.load();
  if (!param) return nullptr;
  const std::shared_ptr<AssetraMediatorCenter> center = param->mediatorCenter.load();
  return center ? center->downloadMediator() : nullptr;
}

void AssetraFileDownloader::startToken(const std::shared_ptr<AssetraFileDownloadToken>& token) {
  std::shared_ptr<VANTDownloadTaskProtocol> handle;
  std::string failure = assetra_constants::kMissingDownloadProtocolText;
  try {
    if (const std::shared_ptr<AssetraDownloadMediator> mediator = downloadMediator()) {
      const std::weak_ptr<AssetraFileDownloader> weakSelf = weak_from_this();
      handle = mediator->downloadWithUrl(
          token->url, token->path, token->priority, token->progress,
          [weakSelf, token](int code, std::shared_ptr<AssetraError> error) {
            if (const auto self = weakSelf.lock()) self->finishToken(token, code, std::move(error));
          });
    }
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "downloadWithUrl failed with an unknown exception";
  }
  if (handle) {
    token->setTask(std::move(handle));
    return;
  }
  // A transfer that completed inside the call keeps that one completion.
  if (token->isFinished()) return;
  ASSETRA_LOG(4, "AssetraFileDownloader::startToken", "download not started: " + failure);
  finishToken(token, assetra_constants::kMissingSettingCode,
              AssetraError::errorWithCode(assetra_constants::kMissingSettingCode, failure));
}

void AssetraFileDownloader::finishToken(const std::shared_ptr<AssetraFileDownloadToken>& token,
                                        int code, std::shared_ptr<AssetraError> error) {
  if (!token->markFinished()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find(running_.begin(), running_.end(), token);
    if (it != running_.end()) running_.erase(it);
  }
  if (token->completion) {
    try {
      token->completion(code, std::move(error));
    } catch (const std::exception& e) {
      ASSETRA_LOG(4, "AssetraFileDownloader::finishToken",
                  std::string("download completion threw: ") + e.what());
    } catch (...) {
      ASSETRA_LOG(4, "AssetraFileDownloader::finishToken", "download completion threw");
    }
  }
  scheduleNext();
}
