// A resource as the host sees it: identity, digests, download address and
// the paths of its local copy (home directory + relative path). Handed
// around by shared pointer; a plain record with no locks: build it on one
// thread, then share it read-only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/export.h"

// The local path of one sub-file of a big resource.
class KA_EXPORT AssetraSubResModel {
 public:
  AssetraSubResModel();
  AssetraSubResModel(const AssetraSubResModel&);
  AssetraSubResModel& operator=(const AssetraSubResModel&);
  ~AssetraSubResModel();

  std::string localPath;
};

class KA_EXPORT IAssetraModel {
 public:
  virtual std::string getLocalPath() = 0;
  virtual std::string getSourceLocalPath() = 0;
  virtual ~IAssetraModel();
};

class KA_EXPORT AssetraModel : protected IAssetraModel {
 public:
  AssetraModel();
  AssetraModel(const AssetraModel&);
  AssetraModel& operator=(const AssetraModel&);

  // fullPath of relativeLocalPath: the usable (unpacked) copy.
  std::string getLocalPath() override;
  // fullPath of sourceRelativeLocalPath: the downloaded package.
  std::string getSourceLocalPath() override;
  ~AssetraModel() override;

  // homeDirectory followed directly by the relative path (no separator
  // added); empty when the relative path is empty.
  std::string fullPath(std::string relativePath);
  // "id=<id>, version=<version>, path=<local path>".
  std::string description();
  // Always empty here; records with sub-files answer their own.
  std::shared_ptr<AssetraSubResModel> subResModelWithName(std::string name);
  uint64_t diffSizeForResVersion(int resVersion);

  std::string id;
  int32_t version = 0;
  int32_t size = 0;
  std::string md5;
  std::map<std::string, std::string> innerMd5;
  std::string downloadUrl;
  std::string fileExtra;
  int32_t noNeedUnZip = 0;
  std::string homeDirectory;
  std::string sourceRelativeLocalPath;
  std::string relativeLocalPath;
  // Modification time of the local copy as a host recorded it; 0 when not recorded.
  int32_t timestamp = 0;
  // Carried for hosts; the resource client neither sets nor reads it.
  bool modelFlag = false;
};
