// Where one resource version lives on disk. With an injected
// AssetraDownloadStorageProtocol the four protocol paths are the host's;
// otherwise (and always for compFilePath) they follow the built-in layout:
//   app root       <root>/assetra/<storagePath>
//   version folder <app root>/<resId>_<version>
//   package        <version folder>.<address extension> (just "." after
//                  the folder when the address has no usable extension)
//   encrypted      <version folder>.resc   (resourceFolderPath)
//   diff           <version folder>.diff
//   compressed     <version folder>.comp
// The root is the given one, else "HOME", else the password database's
// home. No root, or a resource id that is not one plain path component,
// gives the empty path (callers fail). Stateless; safe from any thread.
#pragma once

#include <memory>
#include <string>

#include "assetra/core/protocol/assetra_download_storage_protocol.h"

class AssetraDownloadStorageMediator : public AssetraDownloadStorageProtocol {
 public:
  AssetraDownloadStorageMediator(std::shared_ptr<AssetraDownloadStorageProtocol> protocol,
                                 std::string rootPath);
  AssetraDownloadStorageMediator(const AssetraDownloadStorageMediator&) = delete;
  AssetraDownloadStorageMediator& operator=(const AssetraDownloadStorageMediator&) = delete;

  // The suffixed paths create the version folder (and the app root) on
  // the way; versionFolderPath creates only the app root.
  std::string downloadFilePath(std::shared_ptr<AssetraAppInfo> appInfo, std::string resId,
                               std::string storageTag, int version, std::string url) override;
  std::string resourceFolderPath(std::shared_ptr<AssetraAppInfo> appInfo, std::string resId,
                                 std::string storageTag, int version, std::string url) override;
  std::string versionFolderPath(std::shared_ptr<AssetraAppInfo> appInfo, std::string resId,
                                std::string storageTag, int version, std::string url) override;
  std::string diffFilePath(std::shared_ptr<AssetraAppInfo> appInfo, std::string resId,
                           std::string storageTag, int version, std::string url) override;
  ~AssetraDownloadStorageMediator() override;

  std::string compFilePath(std::shared_ptr<AssetraAppInfo> appInfo, std::string resId,
                           int version);
  bool isInjected() const;
  // The instance's folder, created when missing; empty without a root.
  std::string appRootPath(const std::shared_ptr<AssetraAppInfo>& appInfo);
  const std::string& rootPath() const { return rootPath_; }

 private:
  std::string versionPath(const std::shared_ptr<AssetraAppInfo>& appInfo,
                          const std::string& resId, int version);
  std::string suffixedPath(const std::shared_ptr<AssetraAppInfo>& appInfo,
                           const std::string& resId, int version, const std::string& suffix);

  const std::string rootPath_;
  const std::shared_ptr<AssetraDownloadStorageProtocol> protocol_;
};
