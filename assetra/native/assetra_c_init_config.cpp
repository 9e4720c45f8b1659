#include "assetra/native/assetra_c_init_config.h"

#include <cstring>
#include <memory>
#include <string>

#include "assetra/default_injectImpl/assetra_file_impl.h"
#include "assetra/default_injectImpl/assetra_logger_impl.h"
#include "assetra/default_injectImpl/download/assetra_download_impl.h"
#include "assetra/default_injectImpl/kv/assetra_tessel_factory_impl.h"
#include "assetra/native/assetra_c_log.h"
#include "assetra/native/assetra_c_records.h"
#include "assetra/native/assetra_version_control_protocol_impl.h"

void AssetraCInitConfig::copyAppInfo(const AssetraInitConfigC& config, AssetraParam& param) {
  param.appVersion = AssetraCRecords::text(config.appVersion);
  param.lumid = AssetraCRecords::text(config.lumid);
  param.deviceType = AssetraCRecords::text(config.deviceType);
  param.systemVersion = AssetraCRecords::text(config.systemVersion);
}

void AssetraCInitConfig::copyRequired(const AssetraInitConfigC& config, AssetraParam& param) {
  param.isDebugPackage = flag(config.isDebugPackage);
  param.resourceRootPath = AssetraCRecords::text(config.resourceRootPath);
  param.kvRootPath = AssetraCRecords::text(config.kvRootPath);
  param.extraRootPath = AssetraCRecords::text(config.reservedText);
}

void AssetraCInitConfig::copyOptional(const AssetraInitConfigC& config, AssetraParam& param) {
  param.isMultiProcess = flag(config.isMultiProcess);
  param.allowColdLaunchClean = flag(config.isMainProcess);
  param.hostEnvironment = hostEnvironment(config.hostEnvironment);
  param.platform = platform(config.platform);
  param.updateInterval = config.updateInterval;
  param.startFlags = config.startFlags;
}

AssetraDependProtocol AssetraCInitConfig::defaultDepends() {
  AssetraDependProtocol depends;
  depends.kvStorageFactoryProtocol = AssetraTesselFactoryImpl::sharedInstance();
  depends.downloadProtocol = AssetraDownloadImpl::sharedInstance();
  depends.fileProtocol = AssetraFileImpl::sharedInstance();
  depends.versionControlProtocol = std::make_shared<AssetraVersionControlProtocolImpl>();
  AssetraLoggerImpl::sharedInstance()->SetLevelLogCallback(
      [](int32_t level, const std::string& entry) { assetra_native::log(level, entry); });
  depends.logProtocol = AssetraLoggerImpl::sharedInstance();
  return depends;
}

int32_t AssetraCInitConfig::hostEnvironment(int32_t value) {
  return value >= 0 && value <= 2 ? value : 0;
}

int32_t AssetraCInitConfig::platform(int32_t value) {
  return value >= -1 && value <= 13 ? value : -1;
}

bool AssetraCInitConfig::flag(const bool& field) {
  unsigned char byte = 0;
  std::memcpy(&byte, &field, 1);
  return byte != 0;
}
