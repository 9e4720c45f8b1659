#include "assetra/native/assetra_c_listener_registry.h"

#include <algorithm>

#include "assetra/core/assetra.h"
#include "assetra/native/global_assetra_res_refresh_listener.h"

namespace {

bool sameObject(const std::weak_ptr<Assetra>& entry, const std::shared_ptr<Assetra>& instance) {
  return !entry.owner_before(instance) && !instance.owner_before(entry);
}

}  // namespace

AssetraCListenerRegistry& AssetraCListenerRegistry::shared() {
  static AssetraCListenerRegistry registry;
  return registry;
}

void AssetraCListenerRegistry::registerOnce(const std::shared_ptr<Assetra>& instance) {
  if (!claim(instance)) return;
  try {
    instance->addResRefreshListener(std::make_shared<GlobalAssetraResRefreshListener>());
  } catch (...) {
    forget(instance);
    throw;
  }
}

bool AssetraCListenerRegistry::claim(const std::shared_ptr<Assetra>& instance) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(instances_, [](const std::weak_ptr<Assetra>& entry) { return entry.expired(); });
  const bool listed = std::any_of(instances_.begin(), instances_.end(),
                                  [&](const auto& entry) { return sameObject(entry, instance); });
  if (listed) return false;
  instances_.push_back(instance);
  return true;
}

void AssetraCListenerRegistry::forget(const std::shared_ptr<Assetra>& instance) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(instances_, [&](const auto& entry) { return sameObject(entry, instance); });
}
