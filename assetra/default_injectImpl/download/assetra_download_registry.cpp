#include "assetra/default_injectImpl/download/assetra_download_registry.h"

#include <algorithm>
#include <exception>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/default_injectImpl/download/assetra_download_token.h"
#include "assetra/default_injectImpl/download/curl_download/downloader.h"

void AssetraDownloadRegistry::registerAndStart(const std::shared_ptr<AssetraDownloadToken>& token,
                                               const std::function<void()>& start) {
  std::lock_guard<std::mutex> lock(mutex_);
  tokens_.push_back(token);
  try {
    start();
  } catch (...) {
    tokens_.pop_back();
    throw;
  }
}

bool AssetraDownloadRegistry::take(const AssetraDownloadToken* token) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = std::find_if(tokens_.begin(), tokens_.end(),
                               [token](const auto& open) { return open.get() == token; });
  if (it == tokens_.end()) return false;
  tokens_.erase(it);
  return true;
}

bool AssetraDownloadRegistry::cancel(const std::shared_ptr<AssetraDownloadToken>& token) {
  if (!token || !take(token.get())) return false;
  token->transfer().cancel();
  if (token->completion()) {
    token->completion()(200, AssetraError::withDescription(
                                 assetra_constants::kDownloaderErrorDomain, 1003,
                                 "cancel download"));
  }
  return true;
}
