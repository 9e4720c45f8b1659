/*
 * Passes both calls on to the injected download object and answers with fixed fallbacks when there
 * is none.
 */
#include "assetra/core/mediator/assetra_download_mediator.h"

#include <utility>

AssetraDownloadMediator::AssetraDownloadMediator(
    std::shared_ptr<VANTDownloadProtocol> downloadProtocol)
    : downloadProtocol_(std::move(downloadProtocol)) {}

AssetraDownloadMediator::~AssetraDownloadMediator() = default;

VANTNetworkStatus AssetraDownloadMediator::networkStatus() {
  return downloadProtocol_ ? downloadProtocol_->networkStatus() : VANTNetworkStatusUnknown;
}

std::shared_ptr<VANTDownloadTaskProtocol> AssetraDownloadMediator::downloadWithUrl(
    const std::string& url, const std::string& path, VANTDownloadPriority priority,
    VANTDownloadProgress progress, VANTDownloadCompletion completion) {
  // Both callbacks are dropped here, so the empty handle is the caller's only sign that no
  // transfer began.
  if (!downloadProtocol_) return nullptr;
  // The callbacks are handed over whole; this object keeps nothing about the transfer.
  return downloadProtocol_->downloadWithUrl(url, path, priority, std::move(progress),
                                            std::move(completion));
}
