#include "assetra/default_injectImpl/download/assetra_download_impl.h"

#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/assetra_log.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/util/assetra_file_helper.h"
#include "assetra/core/util/assetra_process_singleton.h"
#include "assetra/default_injectImpl/download/assetra_download_registry.h"
#include "assetra/default_injectImpl/download/assetra_download_token.h"
#include "assetra/default_injectImpl/download/curl_download/download_url.h"
#include "assetra/default_injectImpl/download/curl_download/downloader.h"
#include "konfa/deps_impl/network_task.h"

namespace {

constexpr char kInvalidUrlText[] = "invalid url";
constexpr char kNoResponseText[] = "发送网络请求失败！请检查网络连接，或是否声明网络请求权限！";

std::shared_ptr<AssetraError> downloaderError(int code, const std::string& text) {
  return AssetraError::withDescription(assetra_constants::kDownloaderErrorDomain, code, text);
}

}  // namespace

AssetraDownloadImpl::AssetraDownloadImpl() : registry_(std::make_shared<AssetraDownloadRegistry>()) {}

AssetraDownloadImpl::~AssetraDownloadImpl() = default;

std::shared_ptr<AssetraDownloadImpl> AssetraDownloadImpl::sharedInstance() {
  static AssetraProcessSingleton<AssetraDownloadImpl> holder;
  return holder.get();
}

VANTNetworkStatus AssetraDownloadImpl::networkStatus() { return VANTNetworkStatusUnknown; }

std::shared_ptr<VANTDownloadTaskProtocol> AssetraDownloadImpl::downloadWithUrl(
    const std::string& url, const std::string& path, VANTDownloadPriority priority,
    VANTDownloadProgress progress, VANTDownloadCompletion completion) {
  if (!assetra::isAcceptedDownloadUrl(url)) {
    if (completion) completion(200, downloaderError(1000, kInvalidUrlText));
    return nullptr;
  }
  return buildDownloadTokenWithUrlString(url, path, priority, std::move(progress),
                                         std::move(completion));
}

bool AssetraDownloadImpl::cancel(const std::shared_ptr<AssetraDownloadToken>& token) {
  return registry_->cancel(token);
}

std::shared_ptr<AssetraDownloadToken> AssetraDownloadImpl::buildDownloadTokenWithUrlString(
    const std::string& url, const std::string& path, VANTDownloadPriority priority,
    VANTDownloadProgress progress, VANTDownloadCompletion completion) {
  AssetraFileHelper::ensureDirectoryExist(path, false);
  auto token = std::make_shared<AssetraDownloadToken>(url, path, priority, std::move(progress),
                                                      std::move(completion), registry_);
  registry_->registerAndStart(token, [registry = registry_, token] {
    konfa::StartNetworkTask([registry, token] { asyncComplete(registry, token); });
  });
  return token;
}

void AssetraDownloadImpl::asyncComplete(const std::shared_ptr<AssetraDownloadRegistry>& registry,
                                        const std::shared_ptr<AssetraDownloadToken>& token) {
  const std::optional<assetra::Downloader::Response> response = token->transfer().Download();
  if (!registry->take(token.get()) || !token->completion()) return;
  if (!response || response->status == 0) {
    ASSETRA_LOG(4, "AssetraDownloadImpl::asyncComplete", kNoResponseText);
    token->completion()(-1, downloaderError(1001, kNoResponseText));
  } else if (response->status == 200) {
    token->completion()(200, nullptr);
  } else {
    const std::string text = "Download Response.status = " + std::to_string(response->status) +
                             ", response.reason = " + response->reason;
    ASSETRA_LOG(4, "AssetraDownloadImpl::asyncComplete", text);
    token->completion()(response->status, downloaderError(1001, text));
  }
}
