#include "assetra/core/cache/assetra_config_cache.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "assetra/core/assetra_log.h"
#include "assetra/core/mediator/assetra_kv_storage_factory_mediator.h"
#include "assetra/core/mediator/assetra_kv_storage_mediator.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_config_item.h"

// The store's update callback holds this, not the cache: the store may
// keep the callback, and call it, after the cache is gone.
class AssetraConfigCache::StoreCallbackLink {
 public:
  explicit StoreCallbackLink(AssetraConfigCache* cache) : cache_(cache) {}

  void run() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cache_ != nullptr) cache_->reloadAfterChange();
  }

  // Returns once no reload runs, and none will start.
  void detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    cache_ = nullptr;
  }

 private:
  std::mutex mutex_;
  AssetraConfigCache* cache_;
};

namespace {

bool sameJsonText(AssetraConfigItem& a, AssetraConfigItem& b) {
  return &a == &b || a.toJsonString() == b.toJsonString();
}

}  // namespace

AssetraConfigCache::AssetraConfigCache(
    std::shared_ptr<AssetraAppInfo> appInfo,
    std::shared_ptr<AssetraKVStorageFactoryMediator> storageFactory) {
  if (!appInfo || !storageFactory) {
    throw std::invalid_argument("AssetraConfigCache needs app info and a storage factory");
  }
  store_ = storageFactory->createKVStorageWithName(appInfo->identifier());
  {
    std::lock_guard<std::mutex> store(storeMutex_);
    latestConfigs_ = readAllConfigs();
  }
  callbackLink_ = std::make_shared<StoreCallbackLink>(this);
  try {
    store_->setUpdateCallback([link = callbackLink_] { link->run(); });
  } catch (...) {
    callbackLink_->detach();  // the store may have kept the callback
    throw;
  }
}

AssetraConfigCache::~AssetraConfigCache() {
  // The callback is cut off before anything goes, and the store goes
  // before the maps and locks: a store that ends its notification thread
  // on release then finishes any callback into a whole cache.
  if (callbackLink_) callbackLink_->detach();
  store_.reset();
}

std::shared_ptr<AssetraConfigItem> AssetraConfigCache::findConfig(const ConfigMap& configs,
                                                                  std::shared_mutex& lock,
                                                                  const std::string& resId,
                                                                  const char* function,
                                                                  const char* logPrefix) {
  if (resId.empty()) return nullptr;
  std::shared_ptr<AssetraConfigItem> config;
  {
    std::shared_lock<std::shared_mutex> reading(lock);
    auto found = configs.find(resId);
    if (found != configs.end()) config = found->second;
  }
  if (config) ASSETRA_LOG(2, function, logPrefix + config->description());
  return config;
}

std::shared_ptr<AssetraConfigItem> AssetraConfigCache::latestConfigForId(std::string resId) {
  return findConfig(latestConfigs_, latestLock_, resId, "AssetraConfigCache::latestConfigForId",
                    "latestConfigForId:");
}

std::shared_ptr<AssetraConfigItem> AssetraConfigCache::lockedConfigForId(std::string resId) {
  return findConfig(lockedConfigs_, lockedLock_, resId, "AssetraConfigCache::lockedConfigForId",
                    "lockedConfigForId:");
}

std::vector<std::shared_ptr<AssetraConfigItem>> AssetraConfigCache::allLatestConfigs() {
  std::shared_lock<std::shared_mutex> reading(latestLock_);
  std::vector<std::shared_ptr<AssetraConfigItem>> configs;
  configs.reserve(latestConfigs_.size());
  for (const auto& entry : latestConfigs_) configs.push_back(entry.second);
  return configs;
}

void AssetraConfigCache::updateLatestConfig(std::shared_ptr<AssetraConfigItem> config) {
  if (!config || !config->isVaild()) return;
  // Records without a task id share one (empty) task id, so only the
  // whole text tells a repeat from a new version or a merge.
  std::lock_guard<std::mutex> store(storeMutex_);
  auto current = latestConfigForId(config->id);
  if (current && sameJsonText(*current, *config)) return;

  std::unique_lock<std::shared_mutex> writing(latestLock_);
  latestConfigs_[config->id] = config;
  if (!store_->setObject(config, config->id)) {
    ASSETRA_LOG(3, "AssetraConfigCache::updateLatestConfig",
                "store refused record:" + config->description());
  }
  store_->sync();
}

void AssetraConfigCache::lockConfig(std::shared_ptr<AssetraConfigItem> config) {
  if (!config || !config->isVaild()) return;
  std::unique_lock<std::shared_mutex> writing(lockedLock_);
  lockedConfigs_[config->id] = std::move(config);
}

void AssetraConfigCache::removeLatestConfigForId(std::string resId) {
  if (resId.empty()) return;
  std::lock_guard<std::mutex> store(storeMutex_);
  std::unique_lock<std::shared_mutex> writing(latestLock_);
  latestConfigs_.erase(resId);
  store_->removeValueForKey(resId);
  store_->sync();
}

void AssetraConfigCache::removeLockedConfigForId(std::string resId) {
  if (resId.empty()) return;
  std::unique_lock<std::shared_mutex> writing(lockedLock_);
  lockedConfigs_.erase(resId);
}

void AssetraConfigCache::removeAllConfigs() {
  std::lock_guard<std::mutex> store(storeMutex_);
  {
    std::unique_lock<std::shared_mutex> writingLatest(latestLock_);
    std::unique_lock<std::shared_mutex> writingLocked(lockedLock_);
    latestConfigs_.clear();
    lockedConfigs_.clear();
  }
  store_->clearAll();
  store_->sync();
}

AssetraConfigCache::ConfigMap AssetraConfigCache::readAllConfigs() {
  return store_->readableObjects();
}

void AssetraConfigCache::reloadAfterChange() {
  std::lock_guard<std::mutex> store(storeMutex_);
  ConfigMap configs;
  try {
    configs = readAllConfigs();
  } catch (const std::exception& e) {
    // Nothing may leave the store's notification thread.
    ASSETRA_LOG(4, "AssetraConfigCache::reloadAfterChange",
                std::string("reading the store failed, records kept: ") + e.what());
    return;
  } catch (...) {
    ASSETRA_LOG(4, "AssetraConfigCache::reloadAfterChange",
                "reading the store failed, records kept");
    return;
  }
  // Locked records are this process's own and stay: a host keeps using
  // the version it locked while other processes store newer ones. The
  // previous records (now in `configs`) are released after the lock.
  std::unique_lock<std::shared_mutex> writing(latestLock_);
  latestConfigs_.swap(configs);
}
