// Whether an installed copy of a resource may be used, checked in a fixed
// order: the record's switch, the application-version range, the host's
// minimum resource version, then the files and their digests. The first
// failure is an error of "AssetraLocalResErrorDomain": 1 switched off,
// 2 version limits, 3 files missing or damaged (text under "message").
// Owned by the local resource manager and by the status checker; no
// lock, no state beyond its two records: safe from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class AssetraAppInfo;
class AssetraConfigItem;
class AssetraError;
class AssetraModel;
class AssetraParam;

class AssetraLocalResValidator {
 public:
  // The error codes, for callers that react to them.
  static constexpr int32_t kClosedCode = 1;
  static constexpr int32_t kVersionCode = 2;
  static constexpr int32_t kFileCode = 3;

  AssetraLocalResValidator(std::shared_ptr<AssetraParam> param,
                           std::shared_ptr<AssetraAppInfo> appInfo);
  AssetraLocalResValidator(const AssetraLocalResValidator&) = delete;
  AssetraLocalResValidator& operator=(const AssetraLocalResValidator&) = delete;

  // Empty when the copy may be used. needMd5 false skips only the digests.
  std::shared_ptr<AssetraError> checkLocalResWithConfig(std::shared_ptr<AssetraConfigItem> config,
                                                        bool needMd5);
  // Code 2 (and a Warn line) when the application version is outside the
  // record's range or the record's version is below the host's minimum.
  std::shared_ptr<AssetraError> checkResVersionWithConfig(
      std::shared_ptr<AssetraConfigItem> config);
  // Code 3 when the local path is neither a file nor a folder, or (with
  // needMd5) a digest differs: a folder's files against innerMd5, a
  // package kept whole against the record's package digest (secretMd5
  // when encrypted). A recorded timestamp equal to the file's
  // modification time passes without hashing.
  std::shared_ptr<AssetraError> checkResFileWithModel(std::shared_ptr<AssetraModel> model,
                                                      bool needMd5);
  // The host's lowest accepted version of the resource; -1 (every version
  // passes) without a version-control implementation or mediator centre.
  int32_t minVersionWithResId(const std::string& resId);
  // A new error of "AssetraLocalResErrorDomain" with the text under "message".
  static std::shared_ptr<AssetraError> localResErrorWithCode(int32_t code,
                                                             const std::string& message);

 private:
  // Logs the text with the analysis prefix and makes the code-2 error.
  std::shared_ptr<AssetraError> versionError(const std::string& text);

  const std::shared_ptr<AssetraParam> param_;
  const std::shared_ptr<AssetraAppInfo> appInfo_;
};
