// An in-memory VANTKVStorageProtocol for tests: one map of key to text,
// entries kept in the stored JSON form (stored_config_codec), as the
// adapter over Tessel keeps them. A factory hands out one store per name
// (the same object again for the same name) and can be told to fail.
// Thread-safe; it never calls back into the client.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "konfa/core/kv_storage_protocol.h"

namespace konfa::testing {

class MemoryKVStorage : public VANTKVStorageProtocol {
 public:
  bool containsKey(std::string key) override;
  std::vector<std::string> allKeys() override;
  bool setData(const std::vector<uint8_t>& data, std::string key) override;
  std::vector<uint8_t> dataForKey(std::string key) override;
  void removeValueForKey(std::string key) override;
  void removeValuesForKeys(std::vector<std::string> keys) override;
  bool setString(std::string key, std::string value) override;
  std::string stringForKey(std::string key) override;
  bool setDouble(double value, std::string key) override;
  double doubleForKey(std::string key) override;
  bool setBool(bool value, std::string key) override;
  bool boolForKey(std::string key) override;
  bool setObject(std::shared_ptr<Config> entry, std::string key) override;
  Config objectForKey(std::string key) override;
  void clearAll() override;
  void trim() override {}
  void clearMemoryCache() override {}
  void lock() override {}
  void unlock() override {}
  void sync() override {}

  // Test side: the raw stored text (empty when absent), a direct write,
  // every key, and a hook run at the start of every write (setString,
  // setObject, removeValueForKey, clearAll) with the operation's name.
  std::string Text(const std::string& key) const;
  void PutText(const std::string& key, const std::string& text);
  std::map<std::string, std::string> Contents() const;
  void SetWriteHook(std::function<void(const std::string& operation)> hook);

 private:
  void BeforeWrite(const char* operation);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> values_;
  std::function<void(const std::string&)> write_hook_;
};

class MemoryKVStorageFactory : public VANTKVStorageFactoryProtocol {
 public:
  std::shared_ptr<VANTKVStorageProtocol> createKVStorageWithName(std::string name) override;
  void initializeKVStorage(std::string root_path) override;

  // The store made for `name` (made now when there is none yet).
  std::shared_ptr<MemoryKVStorage> Store(const std::string& name);
  // Whether createKVStorageWithName refuses `name` (returns empty).
  void FailFor(const std::string& name, bool fail = true);
  std::vector<std::string> CreatedNames() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<MemoryKVStorage>> stores_;
  std::set<std::string> failing_;
  std::vector<std::string> created_;
};

}  // namespace konfa::testing
