#include "assetra/native/assetra_version_control_protocol_impl.h"

#include "assetra/native/assetra_c_log.h"
#include "assetra/native/assetra_c_records.h"
#include "assetra/native/assetra_c_slots.h"

AssetraVersionControlProtocolImpl::~AssetraVersionControlProtocolImpl() = default;

int AssetraVersionControlProtocolImpl::minVersionWithAppInfo(
    std::shared_ptr<AssetraAppInfo> appInfo, std::string resId) {
  int minVersion = -1;
  if (const AssetraGetMinVersionDelegate delegate = AssetraCSlots::minVersionDelegate.load()) {
    const AssetraCRecordPtr<AssetraAppInfoC> record = AssetraCRecords::appInfoRecord(appInfo);
    minVersion = delegate(record.get(), resId.c_str());
  }
  assetra_native::logDebug(tag_ + "minVersionWithAppInfo:" + resId +
                           " minVer:" + std::to_string(minVersion));
  return minVersion;
}
