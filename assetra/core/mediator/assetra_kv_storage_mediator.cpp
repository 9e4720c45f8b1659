#include "assetra/core/mediator/assetra_kv_storage_mediator.h"

#include <stdexcept>
#include <utility>

#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/protocol/assetra_kv_storage_protocol.h"

AssetraKVStorageMediator::AssetraKVStorageMediator(
    std::shared_ptr<AssetraKVStorageProtocol> storage)
    : storage_(std::move(storage)) {}

AssetraKVStorageProtocol& AssetraKVStorageMediator::storage() {
  if (!storage_) throw std::runtime_error("注入类未实现AssetraKVStorageProtocol必要方法");
  return *storage_;
}

std::vector<std::string> AssetraKVStorageMediator::allKeys() { return storage().allKeys(); }

void AssetraKVStorageMediator::removeValueForKey(std::string key) {
  storage().removeValueForKey(std::move(key));
}

bool AssetraKVStorageMediator::setObject(std::shared_ptr<AssetraConfigItem> value,
                                         std::string key) {
  return storage().setObject(std::move(value), std::move(key));
}

std::shared_ptr<AssetraConfigItem> AssetraKVStorageMediator::objectForKey(std::string key) {
  return storage().objectForKey(std::move(key));
}

void AssetraKVStorageMediator::clearAll() { storage().clearAll(); }

void AssetraKVStorageMediator::sync() { storage().sync(); }

void AssetraKVStorageMediator::setUpdateCallback(std::function<void()> callback) {
  storage().setUpdateCallback(std::move(callback));
}

std::map<std::string, std::shared_ptr<AssetraConfigItem>>
AssetraKVStorageMediator::readableObjects() {
  std::map<std::string, std::shared_ptr<AssetraConfigItem>> objects;
  for (std::string& key : allKeys()) {
    auto object = objectForKey(key);
    // Text that does not parse gives a record without an id.
    if (!object || object->id.empty()) continue;
    objects[std::move(key)] = std::move(object);
  }
  return objects;
}
