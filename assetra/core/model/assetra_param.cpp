/*
 * Copies, checks and completes the initialisation record. The host fills the fields, checkValid
 * reports the first required one that is missing, and initMediatorCenter then builds the mediator
 * centre from the dependencies and roots. Copy and move are written out by hand because the centre
 * sits in a slot that is read and replaced atomically. The other fields have no such protection,
 * so none may be written while another thread copies the record.
 */
#include "assetra/core/model/assetra_param.h"

#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/model/assetra_error.h"

namespace {

// One code serves all seven checks; only the message tells which setting is missing.
constexpr int32_t kMissingSetting = assetra_constants::kMissingSettingCode;

}  // namespace

AssetraParam::AssetraParam() = default;

// A new field must be added here, in the move constructor and in the move assignment. One left out
// of a constructor silently takes its default; one left out of the assignment keeps its old value.
AssetraParam::AssetraParam(const AssetraParam& other)
    : appVersion(other.appVersion),
      lumid(other.lumid),
      deviceType(other.deviceType),
      systemVersion(other.systemVersion),
      depends(other.depends),
      isDebugPackage(other.isDebugPackage),
      resourceRootPath(other.resourceRootPath),
      kvRootPath(other.kvRootPath),
      extraRootPath(other.extraRootPath),
      runCallbackOnMainThread(other.runCallbackOnMainThread),
      customProperties(other.customProperties),
      startFlags(other.startFlags),
      updateInterval(other.updateInterval),
      useBatchLoadContext(other.useBatchLoadContext),
      isMultiProcess(other.isMultiProcess),
      allowColdLaunchClean(other.allowColdLaunchClean),
      storageIdSuffix(other.storageIdSuffix),
      altAppTarget(other.altAppTarget),
      mediatorCenter(other.mediatorCenter.load()),
      hostEnvironment(other.hostEnvironment),
      platform(other.platform) {}

// exchange takes the centre and empties the source's slot in one step, so the moved-from record no
// longer keeps the centre alive. Plain numbers and flags stay in the source as they were.
AssetraParam::AssetraParam(AssetraParam&& other) noexcept
    : appVersion(std::move(other.appVersion)),
      lumid(std::move(other.lumid)),
      deviceType(std::move(other.deviceType)),
      systemVersion(std::move(other.systemVersion)),
      depends(std::move(other.depends)),
      isDebugPackage(other.isDebugPackage),
      resourceRootPath(std::move(other.resourceRootPath)),
      kvRootPath(std::move(other.kvRootPath)),
      extraRootPath(std::move(other.extraRootPath)),
      runCallbackOnMainThread(other.runCallbackOnMainThread),
      customProperties(std::move(other.customProperties)),
      startFlags(other.startFlags),
      updateInterval(other.updateInterval),
      useBatchLoadContext(other.useBatchLoadContext),
      isMultiProcess(other.isMultiProcess),
      allowColdLaunchClean(other.allowColdLaunchClean),
      storageIdSuffix(std::move(other.storageIdSuffix)),
      altAppTarget(other.altAppTarget),
      mediatorCenter(other.mediatorCenter.exchange(nullptr)),
      hostEnvironment(other.hostEnvironment),
      platform(other.platform) {}

AssetraParam& AssetraParam::operator=(const AssetraParam& other) {
  if (this != &other) {
    // Everything that can throw happens while making the copy, before this record is touched; the
    // move that follows is noexcept. A failed copy therefore leaves the old settings whole.
    AssetraParam copy(other);
    *this = std::move(copy);
  }
  return *this;
}

AssetraParam& AssetraParam::operator=(AssetraParam&& other) noexcept {
  // Moving a string or map onto itself would leave its content unspecified.
  if (this == &other) return *this;
  appVersion = std::move(other.appVersion);
  lumid = std::move(other.lumid);
  deviceType = std::move(other.deviceType);
  systemVersion = std::move(other.systemVersion);
  depends = std::move(other.depends);
  isDebugPackage = other.isDebugPackage;
  resourceRootPath = std::move(other.resourceRootPath);
  kvRootPath = std::move(other.kvRootPath);
  extraRootPath = std::move(other.extraRootPath);
  runCallbackOnMainThread = other.runCallbackOnMainThread;
  customProperties = std::move(other.customProperties);
  startFlags = other.startFlags;
  updateInterval = other.updateInterval;
  useBatchLoadContext = other.useBatchLoadContext;
  isMultiProcess = other.isMultiProcess;
  allowColdLaunchClean = other.allowColdLaunchClean;
  storageIdSuffix = std::move(other.storageIdSuffix);
  altAppTarget = other.altAppTarget;
  // Two separate atomic steps: for a moment neither record holds the centre, so a reader may load
  // null from the source before this slot is filled. The centre held here before is released
  // unless someone else still owns it.
  mediatorCenter.store(other.mediatorCenter.exchange(nullptr));
  hostEnvironment = other.hostEnvironment;
  platform = other.platform;
  return *this;
}

AssetraParam::~AssetraParam() = default;

// Stops at the first gap: with lumid and systemVersion both empty, only lumid is reported, and the
// other shows up on the next call. Texts are tested for emptiness only, and the storage roots are
// not looked at.
std::shared_ptr<AssetraError> AssetraParam::checkValid() {
  if (appVersion.empty()) {
    return AssetraError::errorWithCode(kMissingSetting, "外部配置错误：未设置appVersion");
  }
  if (lumid.empty()) return AssetraError::errorWithCode(kMissingSetting, "外部配置错误：未设置lumid");
  if (deviceType.empty()) {
    return AssetraError::errorWithCode(kMissingSetting, "外部配置错误：未设置deviceType");
  }
  if (systemVersion.empty()) {
    return AssetraError::errorWithCode(kMissingSetting, "外部配置错误：未设置systemVersion");
  }
  return checkValidDepends(depends);
}

// Tests the argument, which hides the member of the same name, so a set of dependencies can be
// checked before it is stored in a record. The five optional slots are not tested; null means the
// set is complete.
std::shared_ptr<AssetraError> AssetraParam::checkValidDepends(AssetraDependProtocol depends) {
  if (!depends.kvStorageFactoryProtocol) {
    return AssetraError::errorWithCode(kMissingSetting,
                                       "外部配置错误：未注入VANTKVStorageFactoryProtocol");
  }
  if (!depends.fileProtocol) {
    return AssetraError::errorWithCode(kMissingSetting, "外部配置错误：未注入VANTFileProtocol");
  }
  if (!depends.downloadProtocol) {
    return AssetraError::errorWithCode(kMissingSetting,
                                       assetra_constants::kMissingDownloadProtocolText);
  }
  return nullptr;
}

void AssetraParam::initMediatorCenter() {
  // depends, both roots and isMultiProcess must be filled in before this call, as they are what
  // the centre is built from. It is complete before store runs, so if building throws, the slot
  // keeps the earlier centre.
  mediatorCenter.store(std::make_shared<AssetraMediatorCenter>(depends, resourceRootPath,
                                                               kvRootPath, isMultiProcess));
}
