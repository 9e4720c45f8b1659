// The configuration client's key-value store, injected through
// DependencyInjector. A factory prepares the storage root once and makes
// one named store per storage identifier; stores live as long as shared
// pointers to them. Stores are called from several threads at once and
// must never call back into the client.
//
// setString takes the key first; every other setter takes the value first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "konfa/core/konfa_types.h"

class VANTKVStorageProtocol {
 public:
  virtual bool containsKey(std::string key) = 0;
  virtual std::vector<std::string> allKeys() = 0;
  virtual bool setData(const std::vector<uint8_t>& data, std::string key) = 0;
  virtual std::vector<uint8_t> dataForKey(std::string key) = 0;
  virtual void removeValueForKey(std::string key) = 0;
  virtual void removeValuesForKeys(std::vector<std::string> keys) = 0;
  virtual bool setString(std::string key, std::string value) = 0;
  // Empty when the key is absent.
  virtual std::string stringForKey(std::string key) = 0;
  virtual bool setDouble(double value, std::string key) = 0;
  virtual double doubleForKey(std::string key) = 0;
  virtual bool setBool(bool value, std::string key) = 0;
  virtual bool boolForKey(std::string key) = 0;
  virtual bool setObject(std::shared_ptr<konfa::Config> entry, std::string key) = 0;
  // An empty Config when the key is absent or its text unreadable.
  virtual konfa::Config objectForKey(std::string key) = 0;
  // Removes every key, the pull context included.
  virtual void clearAll() = 0;
  virtual void trim() = 0;
  // Drops in-memory copies; stored data stays.
  virtual void clearMemoryCache() = 0;
  virtual void lock() = 0;
  virtual void unlock() = 0;
  virtual void sync() = 0;

  virtual ~VANTKVStorageProtocol() = default;
};

class VANTKVStorageFactoryProtocol {
 public:
  // Empty when no store can be made.
  virtual std::shared_ptr<VANTKVStorageProtocol> createKVStorageWithName(std::string name) = 0;
  // Called once before any store is created.
  virtual void initializeKVStorage(std::string root_path) = 0;

  virtual ~VANTKVStorageFactoryProtocol() = default;
};
