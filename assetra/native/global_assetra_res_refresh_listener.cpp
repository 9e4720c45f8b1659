#include "assetra/native/global_assetra_res_refresh_listener.h"

#include <atomic>

#include "assetra/native/assetra_c_guard.h"
#include "assetra/native/assetra_c_log.h"
#include "assetra/native/assetra_c_records.h"
#include "assetra/native/assetra_c_slots.h"

namespace {

// The first-loaded and refreshed events share their shape.
template <typename Callback>
void deliverModel(const std::atomic<Callback>& slot, const std::string& resId,
                  const std::shared_ptr<AssetraModel>& model) noexcept {
  const Callback callback = slot.load();
  if (callback == nullptr || !model) return;
  // Out of memory: the event goes no further, and the other listeners of
  // the instance still hear it.
  assetra_native::guardedVoid([&] {
    const AssetraCRecordPtr<AssetraModelC> record = AssetraCRecords::modelRecord(model);
    callback(resId.c_str(), record.get());
  });
}

}  // namespace

GlobalAssetraResRefreshListener::~GlobalAssetraResRefreshListener() = default;

void GlobalAssetraResRefreshListener::logEvent(const char* name) const noexcept {
  assetra_native::guardedVoid([&] { assetra_native::logDebug(tag_ + name); });
}

void GlobalAssetraResRefreshListener::onResFirstLoaded(std::string resId,
                                                       std::shared_ptr<AssetraModel> model) {
  logEvent("onResFirstLoaded");
  deliverModel(AssetraCSlots::resFirstLoaded, resId, model);
}

void GlobalAssetraResRefreshListener::onResRefreshed(std::string resId,
                                                     std::shared_ptr<AssetraModel> model) {
  logEvent("onResRefreshed");
  deliverModel(AssetraCSlots::resRefreshed, resId, model);
}

void GlobalAssetraResRefreshListener::onResConfigInfoPullTypeAllFinished(
    std::map<std::string, std::shared_ptr<AssetraModel>> models) {
  logEvent("onResConfigInfoPullTypeAllFinished");
  const auto callback = AssetraCSlots::pullTypeAllFinished.load();
  if (callback == nullptr) return;
  assetra_native::guardedVoid([&] {
    const AssetraCRecordPtr<AssetraModelDictC> list = AssetraCRecords::modelList(models);
    callback(list.get());
  });
}

void GlobalAssetraResRefreshListener::onConfigDeleted(const std::vector<std::string>& resIds) {
  logEvent("onConfigDeleted");
  const auto callback = AssetraCSlots::configDeleted.load();
  if (callback == nullptr) return;
  assetra_native::guardedVoid([&] {
    AssetraStringArrayView ids(resIds);
    callback(ids.record());
  });
}
