/*
 * Judges one resource record and its files in steps that each return an empty pointer or an error,
 * so the first non-empty result ends the check. checkLocalResWithConfig chains them: the switch,
 * then checkResVersionWithConfig, then checkResFileWithModel. Disk work comes last, so a record
 * refused earlier costs no hashing. The version and file steps can also be called alone, so each
 * tests its own argument for null. param_ and appInfo_ are dereferenced without a test and must
 * not be empty.
 */
#include "assetra/core/local/assetra_local_res_validator.h"

#include <cmath>
#include <limits>
#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/assetra_log.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/mediator/assetra_version_control_mediator.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_package_md5.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/util/assetra_util.h"

namespace {

constexpr char kMissingFileText[] = "本地文件不存在";
constexpr char kDigestText[] = "本地文件MD5校验失败";
constexpr char kAnalyzePrefix[] = "AssetraConfigAnalyzeProcessor:";

}  // namespace

AssetraLocalResValidator::AssetraLocalResValidator(std::shared_ptr<AssetraParam> param,
                                                   std::shared_ptr<AssetraAppInfo> appInfo)
    : param_(std::move(param)), appInfo_(std::move(appInfo)) {}

std::shared_ptr<AssetraError> AssetraLocalResValidator::checkLocalResWithConfig(
    std::shared_ptr<AssetraConfigItem> config, bool needMd5) {
  if (!config) return localResErrorWithCode(kFileCode, kMissingFileText);
  if (config->close != 0) {
    return localResErrorWithCode(
        kClosedCode, appInfo_->description() + " : " + config->description() + "关闭");
  }
  if (auto error = checkResVersionWithConfig(config)) return error;
  return checkResFileWithModel(config, needMd5);
}

std::shared_ptr<AssetraError> AssetraLocalResValidator::checkResVersionWithConfig(
    std::shared_ptr<AssetraConfigItem> config) {
  // An empty record counts as passed here, while checkLocalResWithConfig and checkResFileWithModel
  // answer code 3 for one.
  if (!config) return nullptr;
  const std::string head = appInfo_->description() + " : " + config->description();
  if (!AssetraUtil::checkAppVersion(param_->appVersion, config->appMinVer, config->appMaxVer)) {
    return versionError(head + "不可用，App版本不在资源适用的区间内, 限制区间 = " +
                        config->appMinVer + "~" + config->appMaxVer +
                        ", App版本号 = " + param_->appVersion);
  }
  const int32_t minVersion = minVersionWithResId(config->id);
  // The minimum itself is accepted: with a minimum of 5, version 5 passes and version 4 gets the
  // code-2 error. When no host minimum is available the limit is -1, so version 0 passes too.
  if (config->version >= minVersion) return nullptr;
  return versionError(head + "不可用，资源版本低于最低版本限制, 限制版本号 = " +
                      std::to_string(minVersion));
}

std::shared_ptr<AssetraError> AssetraLocalResValidator::checkResFileWithModel(
    std::shared_ptr<AssetraModel> model, bool needMd5) {
  if (!model) return localResErrorWithCode(kFileCode, kMissingFileText);
  const std::string path = model->getLocalPath();
  // Asked once, because the answer decides both whether the path exists and which digest applies
  // below.
  const bool isDirectory = AssetraUtil::isDirectory(path);
  if (!isDirectory && !AssetraUtil::isFileExist(path)) {
    return localResErrorWithCode(kFileCode, kMissingFileText);
  }
  if (!needMd5) return nullptr;
  // A timestamp of 0 or below gets no shortcut and leads straight to the digest.
  if (model->timestamp > 0) {
    const double recorded = static_cast<double>(model->timestamp);
    const double modified = static_cast<double>(AssetraUtil::fileModifiyDateAtPath(path));
    // The tolerance is about 1.2e-7, so whole numbers match only when equal: 1700000000 against
    // 1700000001 differs by 1 and goes on to the digest.
    if (std::fabs(recorded - modified) < std::numeric_limits<float>::epsilon()) return nullptr;
  }
  // A package kept whole is the file the download checked: an encrypted
  // one is described by its record's secretMd5, not by md5.
  const auto config = std::dynamic_pointer_cast<AssetraConfigItem>(model);
  // A model that is not an AssetraConfigItem makes the cast above empty, and its plain md5 is
  // used.
  const bool matches =
      isDirectory ? AssetraUtil::checkInnerMD5ForFolder(path, model->innerMd5)
                  : AssetraUtil::checkMD5ForFile(path, config ? assetraPackageMd5(*config)
                                                              : model->md5);
  if (matches) return nullptr;
  return localResErrorWithCode(kFileCode, kDigestText);
}

int32_t AssetraLocalResValidator::minVersionWithResId(const std::string& resId) {
  // One load serves both the test and the call, and the local pointer keeps that center alive
  // until the answer is back.
  const std::shared_ptr<AssetraMediatorCenter> center = param_->mediatorCenter.load();
  if (!center || !center->versionControlMediator()) return -1;
  return center->versionControlMediator()->minVersionWithAppInfo(appInfo_, resId);
}

std::shared_ptr<AssetraError> AssetraLocalResValidator::localResErrorWithCode(
    int32_t code, const std::string& message) {
  return std::shared_ptr<AssetraError>(AssetraError::errorWithDomain(
      assetra_constants::kLocalResErrorDomain, code, {{assetra_constants::kMessageKey, message}}));
}

std::shared_ptr<AssetraError> AssetraLocalResValidator::versionError(const std::string& text) {
  // Only the log line carries the prefix; the error keeps the bare text.
  ASSETRA_LOG(3, "AssetraLocalResValidator::checkResVersionWithConfig", kAnalyzePrefix + text);
  return localResErrorWithCode(kVersionCode, text);
}
