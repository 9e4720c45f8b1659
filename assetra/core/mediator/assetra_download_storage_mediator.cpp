/*
 * Works out where a resource's package, folders and patch files live. The built-in layout grows in
 * steps: appRootPath gives the app's folder, versionPath adds the id and version, and suffixedPath
 * adds an ending. Four of the public path methods ask the injected protocol first and use this
 * layout only without one. An empty string means no path could be formed, and each step passes it
 * on.
 */
#include "assetra/core/mediator/assetra_download_storage_mediator.h"

#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/util/assetra_file_helper.h"
#include "assetra/core/util/assetra_path_rules.h"
#include "platform/path.h"
#include "platform/user_home.h"

namespace {

// Picks the first non-empty choice: the given root, the file helper's home directory, then the
// platform's user home. The result can still be empty, which appRootPath checks.
std::string resolveRoot(std::string rootPath) {
  if (!rootPath.empty()) return rootPath;
  std::string home = AssetraFileHelper::homeDirectory();
  if (!home.empty()) return home;
  return platform::UserHomeDirectory();
}

}  // namespace

AssetraDownloadStorageMediator::AssetraDownloadStorageMediator(
    std::shared_ptr<AssetraDownloadStorageProtocol> protocol, std::string rootPath)
    : rootPath_(resolveRoot(std::move(rootPath))), protocol_(std::move(protocol)) {}

AssetraDownloadStorageMediator::~AssetraDownloadStorageMediator() = default;

std::string AssetraDownloadStorageMediator::appRootPath(
    const std::shared_ptr<AssetraAppInfo>& appInfo) {
  // With an empty root the joined path would begin with the separator and point at the top of the
  // file system.
  if (rootPath_.empty() || !appInfo) return std::string();
  const std::string path = rootPath_ + platform::kPathSeparatorText +
                           assetra_constants::kFolderAssetra + platform::kPathSeparatorText +
                           appInfo->storagePath();
  // Created on every call, so even a plain path request can touch the disk. The injected protocol
  // is not consulted for this folder.
  AssetraFileHelper::createDirectory(path);
  return path;
}

std::string AssetraDownloadStorageMediator::versionPath(
    const std::shared_ptr<AssetraAppInfo>& appInfo, const std::string& resId, int version) {
  // The id comes from a remote record: it must stay one component.
  if (!AssetraPathRules::isSafePathComponent(resId)) return std::string();
  const std::string appRoot = appRootPath(appInfo);
  if (appRoot.empty()) return std::string();
  // Id "abc" with version 3 gives "abc_3", so versions of one resource lie side by side. The
  // version folder itself is not created here.
  return appRoot + platform::kPathSeparatorText + resId + "_" + std::to_string(version);
}

std::string AssetraDownloadStorageMediator::suffixedPath(
    const std::shared_ptr<AssetraAppInfo>& appInfo, const std::string& resId, int version,
    const std::string& suffix) {
  const std::string path = versionPath(appInfo, resId, version);
  if (path.empty()) return std::string();
  AssetraFileHelper::createDirectory(path);
  // The result lies beside the version folder, not inside it: "abc_3" with suffix "zip" becomes
  // "abc_3.zip". AssetraLockGroupGuard relies on this shared beginning to tie a package to its
  // folder.
  return path + "." + suffix;
}

std::string AssetraDownloadStorageMediator::downloadFilePath(
    std::shared_ptr<AssetraAppInfo> appInfo, std::string resId, std::string storageTag,
    int version, std::string url) {
  // An injected answer is returned as it is, and none of the built-in steps run, so no folder is
  // created here either.
  if (protocol_) {
    return protocol_->downloadFilePath(std::move(appInfo), std::move(resId),
                                       std::move(storageTag), version, std::move(url));
  }
  // The built-in layout ignores storageTag, and the address contributes only its extension.
  return suffixedPath(appInfo, resId, version, AssetraPathRules::downloadUrlExtension(url));
}

std::string AssetraDownloadStorageMediator::resourceFolderPath(
    std::shared_ptr<AssetraAppInfo> appInfo, std::string resId, std::string storageTag,
    int version, std::string url) {
  if (protocol_) {
    return protocol_->resourceFolderPath(std::move(appInfo), std::move(resId),
                                         std::move(storageTag), version, std::move(url));
  }
  return suffixedPath(appInfo, resId, version, assetra_constants::kFolderResc);
}

std::string AssetraDownloadStorageMediator::versionFolderPath(
    std::shared_ptr<AssetraAppInfo> appInfo, std::string resId, std::string storageTag,
    int version, std::string url) {
  if (protocol_) {
    return protocol_->versionFolderPath(std::move(appInfo), std::move(resId),
                                        std::move(storageTag), version, std::move(url));
  }
  // Unlike the suffixed paths, this one is returned without creating the version folder.
  return versionPath(appInfo, resId, version);
}

std::string AssetraDownloadStorageMediator::diffFilePath(std::shared_ptr<AssetraAppInfo> appInfo,
                                                         std::string resId,
                                                         std::string storageTag, int version,
                                                         std::string url) {
  if (protocol_) {
    return protocol_->diffFilePath(std::move(appInfo), std::move(resId), std::move(storageTag),
                                   version, std::move(url));
  }
  return suffixedPath(appInfo, resId, version, assetra_constants::kFolderDiff);
}

std::string AssetraDownloadStorageMediator::compFilePath(std::shared_ptr<AssetraAppInfo> appInfo,
                                                         std::string resId, int version) {
  // Has no protocol branch: this path follows the built-in layout even when a protocol is
  // injected.
  return suffixedPath(appInfo, resId, version, assetra_constants::kFolderComp);
}

// AssetraResCleaner skips its whole pass when this is true.
bool AssetraDownloadStorageMediator::isInjected() const { return protocol_ != nullptr; }
