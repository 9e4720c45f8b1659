/*
 * Builds the names under which a client instance is known: its key, its log text and its folder.
 * identifier() and storagePath() share joinIdentity and differ only in the separator, so the two
 * stay in step. Copies of the info share one extraParam object.
 */
#include "assetra/core/model/assetra_app_info.h"

#include <utility>

#include "platform/path.h"

AssetraExtraParam::AssetraExtraParam() = default;
AssetraExtraParam::AssetraExtraParam(std::string text) : text(std::move(text)) {}
AssetraExtraParam::AssetraExtraParam(const AssetraExtraParam&) = default;
AssetraExtraParam& AssetraExtraParam::operator=(const AssetraExtraParam&) = default;
AssetraExtraParam::~AssetraExtraParam() = default;

AssetraAppInfo::AssetraAppInfo(std::string appId, std::string appKey, AssetraTarget target,
                               std::string env, std::string storageIdSuffix,
                               std::shared_ptr<AssetraExtraParam> extraParam)
    : appId(std::move(appId)),
      appKey(std::move(appKey)),
      target(target),
      env(std::move(env)),
      storageIdSuffix(std::move(storageIdSuffix)),
      extraParam(std::move(extraParam)) {}

AssetraAppInfo::AssetraAppInfo(const AssetraAppInfo&) = default;
AssetraAppInfo& AssetraAppInfo::operator=(const AssetraAppInfo&) = default;
AssetraAppInfo::~AssetraAppInfo() = default;

std::string AssetraAppInfo::targetName() const {
  return target == AssetraTargetApp ? "app" : "common";
}

namespace {

// With appId "1001", target 1, env "test" and suffix "b", "_" gives "1001_app_test_b" and "/"
// gives "1001/app/test/b". Changing the order or the parts points an instance at other stores and
// another folder.
std::string joinIdentity(const AssetraAppInfo& info, const std::string& separator) {
  std::string text = info.appId + separator + info.targetName() + separator + info.env;
  if (!info.storageIdSuffix.empty()) text += separator + info.storageIdSuffix;
  return text;
}

}  // namespace

std::string AssetraAppInfo::identifier() const { return joinIdentity(*this, "_"); }

// Leaves out the suffix, so instances that differ only there log the same text.
std::string AssetraAppInfo::description() const {
  return "appId=" + appId + "_target=" + targetName() + "_env=" + env;
}

std::string AssetraAppInfo::storagePath() const {
  return joinIdentity(*this, platform::kPathSeparatorText);
}
