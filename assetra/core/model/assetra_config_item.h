// The full configuration record of one resource, read from and written to
// one JSON object: that text is what the key-value stores keep per
// resource and what the configuration client holds as the resource's
// item. A plain record with no locks: build it on one thread, then share
// it read-only through shared pointers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assetra/core/model/assetra_model.h"
#include "platform/export.h"

class KA_EXPORT AssetraConfigItem : public AssetraModel {
 public:
  AssetraConfigItem();
  // Never throws: unreadable text (or a root that is not an object) gives
  // the default record and one "Failed to parse JSON: ..." line on stderr;
  // a value of the wrong kind leaves its field at the default.
  explicit AssetraConfigItem(std::string json);
  AssetraConfigItem(const AssetraConfigItem&);
  AssetraConfigItem& operator=(const AssetraConfigItem&);
  ~AssetraConfigItem() override;

  // "id=<id>_version=<version>_taskId=<taskId>" (for log lines).
  std::string description();
  // "<id>_<version>" for a valid record, otherwise "unknow_unknow".
  std::string identifier();
  // id, md5 and downloadUrl are all non-empty.
  bool isVaild();
  // The record lists sub-files.
  bool isBigRes();
  bool isUnzippedBuiltInSource();
  int isPresetResource();
  // The relative path becomes the full path with the first occurrence of
  // homeDirectory removed. Throws std::out_of_range (field unchanged) when
  // the full path does not contain homeDirectory.
  void setRelativeLocalPathWithFullPath(std::string fullPath);
  void setSourceRelativeLocalPathWithFullPath(std::string fullPath);
  // Every key, always, as styled JSON text with keys in ascending order.
  std::string toJsonString();

  std::string storageTag;  // passed on to download-storage queries; no JSON key
  std::string extraText;   // no JSON key
  int32_t extraNumber = 0;  // no JSON key
  std::string taskId;
  int32_t resVer = 0;
  std::string compOrigFileDownUrl;
  std::string compressSize;
  int32_t autoDownload = 0;
  int32_t close = 0;
  int32_t forbidMobileNetAutoDownload = 0;
  std::string appMinVer;
  std::string appMaxVer;
  int32_t isEncrypted = 0;
  std::string secretKey;  // never logged
  std::string secretMd5;
  std::vector<std::string> subFiles;
  int32_t forceUpdate = 0;
  bool allowAssetDowngrade = false;
  int32_t downloadOrder = 0;
  std::string cdnId;
  std::string configTimestamp;
  std::string unzippedBuiltInSource;
  std::string presetResource;

 protected:
  using AssetraModel::fullPath;
  // The sub-file's model: its local path is this record's local path, "/"
  // and the name. Empty when the name is not one of subFiles, or when it
  // is not a safe relative path (it comes from the remote record).
  std::shared_ptr<AssetraSubResModel> subResModelWithName(std::string name);
};
