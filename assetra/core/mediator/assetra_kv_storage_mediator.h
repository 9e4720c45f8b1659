// Forwards the seven store operations the resource client uses to one
// injected AssetraKVStorageProtocol store, and reads every record of it.
// A missing store makes each operation throw std::runtime_error. Safe
// from any thread as far as the store is.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AssetraConfigItem;
class AssetraKVStorageProtocol;

class AssetraKVStorageMediator {
 public:
  explicit AssetraKVStorageMediator(std::shared_ptr<AssetraKVStorageProtocol> storage);
  AssetraKVStorageMediator(const AssetraKVStorageMediator&) = delete;
  AssetraKVStorageMediator& operator=(const AssetraKVStorageMediator&) = delete;

  std::vector<std::string> allKeys();
  void removeValueForKey(std::string key);
  bool setObject(std::shared_ptr<AssetraConfigItem> value, std::string key);
  std::shared_ptr<AssetraConfigItem> objectForKey(std::string key);
  void clearAll();
  void sync();
  void setUpdateCallback(std::function<void()> callback);
  // Every record by its key, skipping those that cannot be read. Throws
  // what the store throws.
  std::map<std::string, std::shared_ptr<AssetraConfigItem>> readableObjects();

 private:
  AssetraKVStorageProtocol& storage();

  const std::shared_ptr<AssetraKVStorageProtocol> storage_;
};
