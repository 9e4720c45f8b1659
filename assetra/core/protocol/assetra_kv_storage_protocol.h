// The resource client's key-value store and its factory, injected through
// AssetraParam. A factory prepares the storage root and makes one named
// store per request; stores are called from several threads at once.
//
// setString takes the key first; every other setter takes the value first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/export.h"

class AssetraConfigItem;

class KA_EXPORT AssetraKVStorageProtocol {
 public:
  virtual bool containsKey(std::string key) = 0;
  virtual std::vector<std::string> allKeys() = 0;
  virtual bool setData(const std::vector<uint8_t>& data, std::string key) = 0;
  virtual std::vector<uint8_t> dataForKey(std::string key) = 0;
  virtual void removeValueForKey(std::string key) = 0;
  virtual void removeValuesForKeys(std::vector<std::string> keys) = 0;
  virtual bool setString(std::string key, std::string value) = 0;
  virtual std::string stringForKey(std::string key) = 0;
  virtual bool setDouble(double value, std::string key) = 0;
  virtual double doubleForKey(std::string key) = 0;
  virtual bool setBool(bool value, std::string key) = 0;
  virtual bool boolForKey(std::string key) = 0;
  virtual bool setObject(std::shared_ptr<AssetraConfigItem> value, std::string key) = 0;
  // Empty, or a record without an id, when the key is absent.
  virtual std::shared_ptr<AssetraConfigItem> objectForKey(std::string key) = 0;
  virtual void clearAll() = 0;
  virtual void trim() = 0;
  virtual void clearMemoryCache() = 0;
  // Makes writes visible to other processes sharing the store.
  virtual void sync() = 0;
  // Called when another process changed the store.
  virtual void setUpdateCallback(std::function<void()> callback) = 0;
  virtual ~AssetraKVStorageProtocol();
};

class KA_EXPORT AssetraKVStorageFactoryProtocol {
 public:
  AssetraKVStorageFactoryProtocol();
  AssetraKVStorageFactoryProtocol(const AssetraKVStorageFactoryProtocol&);
  AssetraKVStorageFactoryProtocol(AssetraKVStorageFactoryProtocol&&) noexcept;

  virtual std::shared_ptr<AssetraKVStorageProtocol> createKVStorageWithName(std::string name,
                                                                            bool multiProcess) = 0;
  // Prepares the root folder of every later store. Does nothing by default.
  virtual void initializeKVStorage(std::string rootPath);
  virtual ~AssetraKVStorageFactoryProtocol();
};
