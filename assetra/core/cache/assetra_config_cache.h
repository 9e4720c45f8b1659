// One instance's configuration records per resource id: the latest record,
// mirrored in the key-value store named by the instance identifier, and
// the locked record, kept in memory only. The local resource manager
// makes it and calls it from any thread. Lookups hold a map's lock shared,
// changes exclusively; store writes and reloads are serialised by one
// further mutex. Lock order: store mutex, latest lock, locked lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

class AssetraAppInfo;
class AssetraConfigItem;
class AssetraKVStorageFactoryMediator;
class AssetraKVStorageMediator;

class AssetraConfigCache {
 public:
  using ConfigMap = std::map<std::string, std::shared_ptr<AssetraConfigItem>>;

  // Opens the store named appInfo->identifier(), loads every readable
  // record in it, then asks the store to report changes. Whenever it does
  // (on the store's own thread), the latest records are read again and
  // swapped in whole, so lookups meanwhile still find the previous ones.
  // Locked records are memory-only state of this process: a reload keeps
  // them, and only removeLockedConfigForId or removeAllConfigs drops one.
  // Throws what the factory mediator or
  // the store throws, and std::invalid_argument for an empty argument.
  // REQUIRES: the store never calls its update callback from inside a
  // call that this cache makes on it.
  AssetraConfigCache(std::shared_ptr<AssetraAppInfo> appInfo,
                     std::shared_ptr<AssetraKVStorageFactoryMediator> storageFactory);
  // Waits for a reload in flight; no update callback reaches the cache
  // once this has begun.
  ~AssetraConfigCache();
  AssetraConfigCache(const AssetraConfigCache&) = delete;
  AssetraConfigCache& operator=(const AssetraConfigCache&) = delete;

  // Empty for an empty id or an id without a record.
  std::shared_ptr<AssetraConfigItem> latestConfigForId(std::string resId);
  std::shared_ptr<AssetraConfigItem> lockedConfigForId(std::string resId);
  // Every latest record, in id order.
  std::vector<std::shared_ptr<AssetraConfigItem>> allLatestConfigs();

  // A valid record (isVaild) becomes the latest of its id and is written
  // to the store under that id and synced, unless the current latest
  // record has exactly the same JSON text. Others are ignored. The record
  // is shared as it is: callers must not change it afterwards, and pass a
  // changed copy, never a cached record changed in place (that is the
  // same text, so nothing would be written).
  void updateLatestConfig(std::shared_ptr<AssetraConfigItem> config);
  // A valid record becomes the locked one of its id; the store is not written.
  void lockConfig(std::shared_ptr<AssetraConfigItem> config);
  // Also removes the store's value of the id (and syncs) when no record is cached.
  void removeLatestConfigForId(std::string resId);
  // The store is not touched.
  void removeLockedConfigForId(std::string resId);
  // Empties both maps, then clears and syncs the store.
  void removeAllConfigs();

 private:
  class StoreCallbackLink;

  // The record of a non-empty id, looked up under `lock` held shared and
  // logged (outside the lock) with the prefix when found.
  static std::shared_ptr<AssetraConfigItem> findConfig(const ConfigMap& configs,
                                                       std::shared_mutex& lock,
                                                       const std::string& resId,
                                                       const char* function,
                                                       const char* logPrefix);
  // Every readable record of the store. REQUIRES: storeMutex_ held.
  ConfigMap readAllConfigs();
  // What the store's update callback runs.
  void reloadAfterChange();

  std::shared_ptr<AssetraKVStorageMediator> store_;
  ConfigMap latestConfigs_;
  ConfigMap lockedConfigs_;
  std::mutex storeMutex_;
  std::shared_mutex latestLock_;
  std::shared_mutex lockedLock_;
  std::shared_ptr<StoreCallbackLink> callbackLink_;
};
