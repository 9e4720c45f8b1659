#include "assetra/default_injectImpl/download/assetra_download_token.h"

#include <cstdint>
#include <utility>

#include "assetra/default_injectImpl/download/assetra_download_registry.h"
#include "assetra/default_injectImpl/download/curl_download/downloader.h"

namespace {

int32_t low32(uint64_t count) { return static_cast<int32_t>(static_cast<uint32_t>(count)); }

}  // namespace

AssetraDownloadToken::AssetraDownloadToken(std::string url, std::string outputPath,
                                           VANTDownloadPriority priority,
                                           VANTDownloadProgress progress,
                                           VANTDownloadCompletion completion,
                                           std::shared_ptr<AssetraDownloadRegistry> owner)
    : url_(std::move(url)),
      outputPath_(std::move(outputPath)),
      transfer_(std::make_unique<assetra::Downloader>(url_, outputPath_)),
      priority_(priority),
      progress_(std::move(progress)),
      completion_(std::move(completion)),
      owner_(std::move(owner)) {
  if (progress_) {
    transfer_->setProgressFunction([progress = progress_](uint64_t received, uint64_t total) {
      progress(low32(received), low32(total));
    });
  }
}

AssetraDownloadToken::~AssetraDownloadToken() = default;

bool AssetraDownloadToken::cancel() { return owner_ && owner_->cancel(shared_from_this()); }
