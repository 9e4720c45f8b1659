// The resource client's initialisation record: host identity, injected
// dependencies, storage roots, switches, the settings of the instances'
// configuration clients, and the mediator centre built from them.
//
// The host fills it on one thread before AssetraCenter::initSDK; after
// that it is shared read-only, except mediatorCenter, which is read and
// replaced atomically (it is released while other threads may read it).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "assetra/core/model/assetra_depend_protocol.h"
#include "assetra/core/util/assetra_shared_slot.h"
#include "platform/export.h"

class AssetraError;
class AssetraMediatorCenter;

class KA_EXPORT AssetraParam {
 public:
  AssetraParam();
  // Member-wise; copies share the dependencies and the mediator centre.
  AssetraParam(const AssetraParam&);
  AssetraParam(AssetraParam&&) noexcept;
  AssetraParam& operator=(const AssetraParam&);
  AssetraParam& operator=(AssetraParam&&) noexcept;
  ~AssetraParam();

  // Empty when valid; otherwise error 10002 naming the first missing
  // setting (the four texts, then the three required dependencies).
  std::shared_ptr<AssetraError> checkValid();
  std::shared_ptr<AssetraError> checkValidDepends(AssetraDependProtocol depends);
  // Builds a new mediator centre from the dependencies and settings and
  // stores it (an earlier one goes with its last owner). Throws
  // std::runtime_error, storing nothing, when no key-value factory is
  // injected; other missing dependencies show when their mediator is used.
  void initMediatorCenter();

  std::string appVersion;
  std::string lumid;  // device identifier
  std::string deviceType;
  std::string systemVersion;
  AssetraDependProtocol depends;
  bool isDebugPackage = false;
  std::string resourceRootPath;
  std::string kvRootPath;
  std::string extraRootPath;
  bool runCallbackOnMainThread = false;
  std::map<std::string, std::string> customProperties;
  int32_t startFlags = 3;  // 1 full pull at start, 2 periodic pull, 8 network monitor
  int32_t updateInterval = 14400;  // seconds
  bool useBatchLoadContext = false;
  bool isMultiProcess = false;
  bool allowColdLaunchClean = false;
  std::string storageIdSuffix;
  bool altAppTarget = false;
  // Empty until built; load() it once and use the copy.
  AssetraSharedSlot<AssetraMediatorCenter> mediatorCenter;
  int32_t hostEnvironment = 0;  // 0 production, 1 test, 2 pre-release
  int32_t platform = -1;
};
