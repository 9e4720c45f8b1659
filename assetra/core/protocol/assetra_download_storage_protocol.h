// Where one resource version lives on disk, when the host decides it
// (injected through AssetraParam). storageTag is the record's storageTag.
// Called from pipeline workers, several at once.
#pragma once

#include <memory>
#include <string>

#include "platform/export.h"

class AssetraAppInfo;

class KA_EXPORT AssetraDownloadStorageProtocol {
 public:
  // The downloaded package.
  virtual std::string downloadFilePath(std::shared_ptr<AssetraAppInfo> appInfo, std::string resId,
                                       std::string storageTag, int version, std::string url) = 0;
  // The encrypted-package path (".resc" in the default layout).
  virtual std::string resourceFolderPath(std::shared_ptr<AssetraAppInfo> appInfo,
                                         std::string resId, std::string storageTag, int version,
                                         std::string url) = 0;
  // The version folder, where the package is unpacked.
  virtual std::string versionFolderPath(std::shared_ptr<AssetraAppInfo> appInfo,
                                        std::string resId, std::string storageTag, int version,
                                        std::string url) = 0;
  virtual std::string diffFilePath(std::shared_ptr<AssetraAppInfo> appInfo, std::string resId,
                                   std::string storageTag, int version, std::string url) = 0;
  virtual ~AssetraDownloadStorageProtocol();
};
