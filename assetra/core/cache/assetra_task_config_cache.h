// One instance's configuration records of task loads, by task key, written
// through to the store named by the instance identifier plus "_task". The
// local resource manager makes it and calls it from any thread; one mutex
// serialises every operation, store writes included. It starts empty: it
// neither reads its store nor listens to it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AssetraAppInfo;
class AssetraConfigItem;
class AssetraKVStorageFactoryMediator;
class AssetraKVStorageMediator;

class AssetraTaskConfigCache {
 public:
  // Throws what the factory mediator throws, and std::invalid_argument
  // for an empty argument.
  AssetraTaskConfigCache(std::shared_ptr<AssetraAppInfo> appInfo,
                         std::shared_ptr<AssetraKVStorageFactoryMediator> storageFactory);
  AssetraTaskConfigCache(const AssetraTaskConfigCache&) = delete;
  AssetraTaskConfigCache& operator=(const AssetraTaskConfigCache&) = delete;

  // Empty for an empty key or a key without a record.
  std::shared_ptr<AssetraConfigItem> configForTaskId(std::string taskId);
  // Keeps the record under the key and writes it to the store (then
  // syncs). An empty key or record is ignored.
  void setConfigForTaskId(std::shared_ptr<AssetraConfigItem> config, std::string taskId);
  // Also removes the store's value of the key (and syncs) when none is cached.
  void removeConfigForTaskId(std::string taskId);
  // The task keys, in key order, whose record has exactly this id and
  // version; none for version -1.
  std::vector<std::string> taskIdsForResId(std::string resId, int32_t version);
  // Every readable record of the store, earlier runs' included, in no
  // promised order; the cached map is neither read nor filled. Throws
  // what the store throws.
  std::vector<std::shared_ptr<AssetraConfigItem>> allStoredConfigs();

 private:
  std::shared_ptr<AssetraAppInfo> appInfo_;
  std::map<std::string, std::shared_ptr<AssetraConfigItem>> taskConfigs_;
  std::shared_ptr<AssetraKVStorageMediator> store_;
  std::mutex mutex_;
};
