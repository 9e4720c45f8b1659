// The identity of one resource-client instance. Its identifier keys the
// instance and names its two key-value stores; its storage path is the
// instance's folder under the installed-resource root. Immutable once
// made; read from any thread. The application key is never logged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/export.h"

enum AssetraTarget : int32_t {
  AssetraTargetCommon = 0,
  AssetraTargetApp = 1,  // named "app"; every other value is "common"
};

class KA_EXPORT AssetraExtraParam {
 public:
  AssetraExtraParam();
  explicit AssetraExtraParam(std::string text);
  AssetraExtraParam(const AssetraExtraParam&);
  AssetraExtraParam& operator=(const AssetraExtraParam&);
  ~AssetraExtraParam();

  std::string text;
};

class KA_EXPORT AssetraAppInfo {
 public:
  AssetraAppInfo(std::string appId, std::string appKey, AssetraTarget target, std::string env,
                 std::string storageIdSuffix, std::shared_ptr<AssetraExtraParam> extraParam);
  AssetraAppInfo(const AssetraAppInfo&);
  AssetraAppInfo& operator=(const AssetraAppInfo&);
  ~AssetraAppInfo();

  // "app" for target 1, otherwise "common".
  std::string targetName() const;
  // appId_targetName_env, then "_" + suffix when the suffix is not empty.
  std::string identifier() const;
  // "appId=<appId>_target=<targetName>_env=<env>" (log text).
  std::string description() const;
  // appId/targetName/env, then "/" + suffix when the suffix is not empty.
  std::string storagePath() const;

  std::string appId;
  std::string appKey;
  AssetraTarget target;
  std::string env;
  std::string storageIdSuffix;
  std::shared_ptr<AssetraExtraParam> extraParam;
};
