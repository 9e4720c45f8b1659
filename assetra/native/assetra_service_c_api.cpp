// The exported start-up half of the flat C interface: initialisation and
// handles (the callback setters are beside their slots).
#include <atomic>
#include <memory>
#include <string>

#include "assetra/core/assetra.h"
#include "assetra/core/assetra_center.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/native/assetra_c_api.h"
#include "assetra/native/assetra_c_guard.h"
#include "assetra/native/assetra_c_init_config.h"
#include "assetra/native/assetra_c_listener_registry.h"
#include "assetra/native/assetra_c_log.h"
#include "assetra/native/assetra_c_records.h"
#include "assetra/native/holder_impl.h"

namespace {

using assetra_native::kServiceTag;

// Set once an initialisation has returned from initSDK; never reset.
std::atomic<bool> initialised{false};

std::string tagged(const std::string& message) { return kServiceTag + message; }

}  // namespace

extern "C" {

void initAssetraNative(const AssetraInitConfigC* config) {
  assetra_native::guardedVoid([&] {
    assetra_native::logInfo("on rc_initAssetra");
    if (config == nullptr) return;
    assetra_native::logDebug(tagged("init app info"));
    auto param = std::make_shared<AssetraParam>();
    AssetraCInitConfig::copyAppInfo(*config, *param);
    assetra_native::logDebug(tagged("int required config info"));
    AssetraCInitConfig::copyRequired(*config, *param);
    assetra_native::logDebug(tagged("int optional config info"));
    AssetraCInitConfig::copyOptional(*config, *param);
    assetra_native::logDebug(tagged("init dependens"));
    param->depends = AssetraCInitConfig::defaultDepends();
    assetra_native::logInfo(tagged("Native Init assetra with appVersion:" + param->appVersion +
                                   "|LUMID:" + param->lumid + "|deviceType:" + param->deviceType +
                                   "|systemVersion:" + param->systemVersion));
    const std::shared_ptr<AssetraCenter> center = AssetraCenter::sharedInstance();
    if (!center) return;
    center->initSDK(param);
    initialised.store(true);
    assetra_native::logInfo(tagged("init Assetra SDK finished"));
  });
}

void* getAssetraNative(const AssetraAppIdentityC* identity) {
  return assetra_native::guarded(static_cast<void*>(nullptr), [&]() -> void* {
    const std::string appId = AssetraCRecords::text(identity ? identity->appId : nullptr);
    if (!initialised.load()) {
      assetra_native::logError(tagged("Assetra no init return null ptr of:" + appId));
      return nullptr;
    }
    if (identity == nullptr) return nullptr;
    assetra_native::logInfo(tagged("get assetra create assetra ref of:" + appId));
    auto holder = std::make_unique<HolderImpl>();
    assetra_native::logDebug(tagged("get assetra sharedInstance"));
    if (const std::shared_ptr<AssetraCenter> center = AssetraCenter::sharedInstance()) {
      holder->instance = center->assetraWithAppId(appId, AssetraCRecords::text(identity->appKey),
                                                  AssetraCRecords::text(identity->env));
    }
    assetra_native::logDebug(tagged("get assetra addResRefreshListener"));
    if (holder->instance) AssetraCListenerRegistry::shared().registerOnce(holder->instance);
    assetra_native::logDebug(tagged("get assetra return holder"));
    return holder.release();
  });
}

void releaseAssetraNative(void* handle) {
  assetra_native::guardedVoid(
      [] { assetra_native::logDebug("HolderImpl  on releaseAssetraInstanceHolder"); });
  releaseAssetraInstanceHolder(static_cast<HolderImpl*>(handle));
}

}  // extern "C"
