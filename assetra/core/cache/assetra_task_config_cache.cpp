/*
 * Keeps task records in a map and writes each change through to a key-value store. Setting and
 * removing touch both under one mutex, so two threads changing the same key leave map and store in
 * the same order. Lookups by key or by resource read the map only, while allStoredConfigs reads
 * the store only.
 */
#include "assetra/core/cache/assetra_task_config_cache.h"

#include <stdexcept>
#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/assetra_log.h"
#include "assetra/core/mediator/assetra_kv_storage_factory_mediator.h"
#include "assetra/core/mediator/assetra_kv_storage_mediator.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_config_item.h"

AssetraTaskConfigCache::AssetraTaskConfigCache(
    std::shared_ptr<AssetraAppInfo> appInfo,
    std::shared_ptr<AssetraKVStorageFactoryMediator> storageFactory)
    : appInfo_(std::move(appInfo)) {
  if (!appInfo_ || !storageFactory) {
    throw std::invalid_argument("AssetraTaskConfigCache needs app info and a storage factory");
  }
  // The suffix keeps these records apart from those stored under the bare identifier: identifier
  // "a" gives the store "a_task".
  store_ = storageFactory->createKVStorageWithName(appInfo_->identifier() +
                                                   assetra_constants::kTaskStoreSuffix);
}

std::shared_ptr<AssetraConfigItem> AssetraTaskConfigCache::configForTaskId(std::string taskId) {
  if (taskId.empty()) return nullptr;
  std::shared_ptr<AssetraConfigItem> config;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = taskConfigs_.find(taskId);
    if (found != taskConfigs_.end()) config = found->second;
  }
  // Logged after the mutex is released; the shared pointer copied under it keeps the record alive
  // even if another thread removes the key meanwhile.
  if (config) {
    ASSETRA_LOG(2, "AssetraTaskConfigCache::configForTaskId",
                "configForTaskId:" + config->description());
  }
  return config;
}

void AssetraTaskConfigCache::setConfigForTaskId(std::shared_ptr<AssetraConfigItem> config,
                                                std::string taskId) {
  if (taskId.empty() || !config) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Copied, not moved, because the store call below still needs the record.
  taskConfigs_[taskId] = config;
  store_->setObject(std::move(config), taskId);
  store_->sync();
}

void AssetraTaskConfigCache::removeConfigForTaskId(std::string taskId) {
  if (taskId.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  taskConfigs_.erase(taskId);
  store_->removeValueForKey(taskId);
  store_->sync();
}

std::vector<std::string> AssetraTaskConfigCache::taskIdsForResId(std::string resId,
                                                                 int32_t version) {
  std::vector<std::string> taskIds;
  if (version == -1) return taskIds;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [taskId, config] : taskConfigs_) {
    // No null check is needed, since setConfigForTaskId refuses empty records. Both fields must
    // match: asking for version 3 skips a task that holds version 2 of the same resource.
    if (config->id == resId && config->version == version) taskIds.push_back(taskId);
  }
  return taskIds;
}

std::vector<std::shared_ptr<AssetraConfigItem>> AssetraTaskConfigCache::allStoredConfigs() {
  std::vector<std::shared_ptr<AssetraConfigItem>> configs;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [key, config] : store_->readableObjects()) configs.push_back(std::move(config));
  return configs;
}
