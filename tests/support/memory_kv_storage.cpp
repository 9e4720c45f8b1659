/*
 * Keeps every value, whatever its type, as a string in one map per store. Typed setters encode and
 * typed getters decode, and a missing key reads as an empty or default value. Client writes first
 * pass through BeforeWrite, which runs the test's hook, and then change the map under the mutex.
 * The factory keeps one store per name, so a test and the client asking for the same name share
 * the same data.
 */
#include "tests/support/memory_kv_storage.h"

#include <cstring>

#include "konfa/core/internal/data/stored_config_codec.h"

namespace konfa::testing {

bool MemoryKVStorage::containsKey(std::string key) {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_.count(key) != 0;
}

std::vector<std::string> MemoryKVStorage::allKeys() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> keys;
  for (const auto& entry : values_) keys.push_back(entry.first);
  return keys;
}

bool MemoryKVStorage::setData(const std::vector<uint8_t>& data, std::string key) {
  // Goes through setString, so the hook hears "setString" here, as it does for doubles and flags.
  return setString(std::move(key), std::string(data.begin(), data.end()));
}

std::vector<uint8_t> MemoryKVStorage::dataForKey(std::string key) {
  const std::string text = Text(key);
  return std::vector<uint8_t>(text.begin(), text.end());
}

void MemoryKVStorage::removeValueForKey(std::string key) {
  // Must come before the lock, because BeforeWrite takes the same mutex. A hook that throws leaves
  // the map unchanged.
  BeforeWrite("removeValueForKey");
  std::lock_guard<std::mutex> lock(mutex_);
  values_.erase(key);
}

void MemoryKVStorage::removeValuesForKeys(std::vector<std::string> keys) {
  // The hook runs and the lock is taken once per key, so another thread can see some keys gone and
  // others still there.
  for (std::string& key : keys) removeValueForKey(std::move(key));
}

bool MemoryKVStorage::setString(std::string key, std::string value) {
  BeforeWrite("setString");
  std::lock_guard<std::mutex> lock(mutex_);
  values_[key] = std::move(value);
  return true;
}

std::string MemoryKVStorage::stringForKey(std::string key) { return Text(key); }

bool MemoryKVStorage::setDouble(double value, std::string key) {
  // Stores the raw bytes of the double in the machine's own order, zero bytes included, so the
  // value reads back exactly.
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return setString(std::move(key), bytes);
}

double MemoryKVStorage::doubleForKey(std::string key) {
  const std::string bytes = Text(key);
  double value = 0.0;
  // Text of another length, such as "1" or a missing key's empty text, is not copied and gives
  // 0.0.
  if (bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

bool MemoryKVStorage::setBool(bool value, std::string key) {
  return setString(std::move(key), value ? "1" : "0");
}

bool MemoryKVStorage::boolForKey(std::string key) { return Text(key) == "1"; }

bool MemoryKVStorage::setObject(std::shared_ptr<Config> entry, std::string key) {
  // A null entry is refused before the hook runs, so the hook never hears of it.
  if (!entry) return false;
  BeforeWrite("setObject");
  const std::string text = EncodeStoredConfig(*entry);
  std::lock_guard<std::mutex> lock(mutex_);
  values_[key] = text;
  return true;
}

Config MemoryKVStorage::objectForKey(std::string key) {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return Config();
    text = it->second;
  }
  Config entry;
  // A fresh Config is returned so that nothing a failed decode left in entry gets out.
  if (!DecodeStoredConfig(text, entry)) return Config();
  return entry;
}

void MemoryKVStorage::clearAll() {
  BeforeWrite("clearAll");
  std::lock_guard<std::mutex> lock(mutex_);
  values_.clear();
}

std::string MemoryKVStorage::Text(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = values_.find(key);
  return it == values_.end() ? std::string() : it->second;
}

void MemoryKVStorage::PutText(const std::string& key, const std::string& text) {
  // Skips BeforeWrite, so a test can plant text, even text that does not decode, without setting
  // off its own hook.
  std::lock_guard<std::mutex> lock(mutex_);
  values_[key] = text;
}

std::map<std::string, std::string> MemoryKVStorage::Contents() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_;
}

void MemoryKVStorage::SetWriteHook(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  write_hook_ = std::move(hook);
}

void MemoryKVStorage::BeforeWrite(const char* operation) {
  // The hook is called on a copy with the mutex free, so it may read or write this store; a write
  // from inside it runs the hook again.
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hook = write_hook_;
  }
  if (hook) hook(operation);
}

std::shared_ptr<VANTKVStorageProtocol> MemoryKVStorageFactory::createKVStorageWithName(
    std::string name) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The name is noted before the failure check, so refused and repeated requests are listed too.
    created_.push_back(name);
    if (failing_.count(name) != 0) return nullptr;
  }
  // The lock is already released here, since Store takes the same mutex.
  return Store(name);
}

void MemoryKVStorageFactory::initializeKVStorage(std::string) {}

std::shared_ptr<MemoryKVStorage> MemoryKVStorageFactory::Store(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A new name first yields an empty pointer, which is filled below; later calls get the same
  // store.
  std::shared_ptr<MemoryKVStorage>& store = stores_[name];
  if (!store) store = std::make_shared<MemoryKVStorage>();
  return store;
}

// Affects only createKVStorageWithName: Store still returns the named store, and its data is there
// again once the failure is lifted.
void MemoryKVStorageFactory::FailFor(const std::string& name, bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fail) {
    failing_.insert(name);
  } else {
    failing_.erase(name);
  }
}

std::vector<std::string> MemoryKVStorageFactory::CreatedNames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return created_;
}

}  // namespace konfa::testing
