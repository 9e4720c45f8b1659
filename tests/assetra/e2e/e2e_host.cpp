/*
 * Builds the parameter record a test hands to initSDK, the app identity its instance is made with,
 * and the path of that instance's root folder. HostParam fills the record from the settings and
 * injects the shared logger, store, downloader and file service. HostAppRoot reads the mediator
 * center back out of the same record, so it has an answer only once that center is set.
 */
#include "tests/assetra/e2e/e2e_host.h"

#include <cstdio>

#include "assetra/core/mediator/assetra_download_storage_mediator.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/default_injectImpl/assetra_file_impl.h"
#include "assetra/default_injectImpl/assetra_logger_impl.h"
#include "assetra/default_injectImpl/download/assetra_download_impl.h"
#include "assetra/default_injectImpl/kv/assetra_tessel_factory_impl.h"

namespace assetra::testing {

std::shared_ptr<AssetraParam> HostParam(const HostSettings& settings, const std::string& logTag) {
  auto logger = AssetraLoggerImpl::sharedInstance();
  // The callback sits on the process-wide logger and outlives this call, so it holds its own copy
  // of the tag.
  logger->SetLevelLogCallback([logTag](int32_t level, const std::string& entry) {
    if (level >= VANTLogLevelError) std::fprintf(stderr, "[%s] %s\n", logTag.c_str(), entry.c_str());
  });
  auto param = std::make_shared<AssetraParam>();
  param->appVersion = "2.0.0";
  param->lumid = settings.deviceId;
  param->deviceType = "pc";
  param->systemVersion = "12";
  param->kvRootPath = settings.root + "/kv";
  param->resourceRootPath = settings.root + "/res";
  param->startFlags = 0;
  param->isMultiProcess = settings.multiProcess;
  param->allowColdLaunchClean = settings.mainProcess;
  param->depends.logProtocol = logger;
  param->depends.kvStorageFactoryProtocol = AssetraTesselFactoryImpl::sharedInstance();
  param->depends.downloadProtocol = AssetraDownloadImpl::sharedInstance();
  param->depends.fileProtocol = AssetraFileImpl::sharedInstance();
  return param;
}

std::shared_ptr<AssetraAppInfo> HostAppInfo() {
  return std::make_shared<AssetraAppInfo>(kHostAppId, kHostAppKey, AssetraTargetApp, kHostEnv, "",
                                          nullptr);
}

std::string HostAppRoot(const std::shared_ptr<AssetraParam>& param) {
  // Loaded once into a local pointer, so the null checks and the call below use the same center
  // and keep it alive.
  const std::shared_ptr<AssetraMediatorCenter> center = param->mediatorCenter.load();
  if (!center || !center->downloadStorageMediator()) return std::string();
  return center->downloadStorageMediator()->appRootPath(HostAppInfo());
}

}  // namespace assetra::testing
