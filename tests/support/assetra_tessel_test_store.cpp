#include "tests/support/assetra_tessel_test_store.h"

#include <stdexcept>
#include <utility>

#include "assetra/core/model/assetra_config_item.h"
#include "tessel/tessel.h"

namespace assetra::testing {

TesselTestStore::TesselTestStore(tessel::Tessel* tessel) : tessel_(tessel) {
  if (tessel_ == nullptr) throw std::invalid_argument("TesselTestStore needs an open store");
}

void TesselTestStore::Done(const std::string& operation) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hook = hook_;
  }
  if (hook) hook(operation);
}

void TesselTestStore::CountWrite() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++writes_;
}

bool TesselTestStore::containsKey(std::string key) {
  bool found = tessel_->containsKey(key);
  Done("containsKey:" + key);
  return found;
}

std::vector<std::string> TesselTestStore::allKeys() {
  std::vector<std::string> keys = tessel_->allKeys();
  Done("allKeys");
  return keys;
}

bool TesselTestStore::setData(const std::vector<uint8_t>& data, std::string key) {
  CountWrite();
  bool stored = tessel_->setBytes(tessel::ValueBuffer(data.data(), data.size()), key);
  Done("setData:" + key);
  return stored;
}

std::vector<uint8_t> TesselTestStore::dataForKey(std::string key) {
  tessel::ValueBuffer bytes = tessel_->getBytes(key);
  std::vector<uint8_t> data(bytes.getPtr(), bytes.getPtr() + bytes.length());
  Done("dataForKey:" + key);
  return data;
}

void TesselTestStore::removeValueForKey(std::string key) {
  CountWrite();
  tessel_->removeValueForKey(key);
  Done("removeValueForKey:" + key);
}

void TesselTestStore::removeValuesForKeys(std::vector<std::string> keys) {
  CountWrite();
  tessel_->removeValuesForKeys(keys);
  Done("removeValuesForKeys");
}

bool TesselTestStore::setString(std::string key, std::string value) {
  CountWrite();
  bool stored = tessel_->setString(value, key);
  Done("setString:" + key);
  return stored;
}

std::string TesselTestStore::stringForKey(std::string key) {
  std::string value;
  tessel_->getString(key, value);
  Done("stringForKey:" + key);
  return value;
}

bool TesselTestStore::setDouble(double value, std::string key) {
  CountWrite();
  bool stored = tessel_->setDouble(value, key);
  Done("setDouble:" + key);
  return stored;
}

double TesselTestStore::doubleForKey(std::string key) {
  double value = tessel_->getDouble(key);
  Done("doubleForKey:" + key);
  return value;
}

bool TesselTestStore::setBool(bool value, std::string key) {
  CountWrite();
  bool stored = tessel_->setBool(value, key);
  Done("setBool:" + key);
  return stored;
}

bool TesselTestStore::boolForKey(std::string key) {
  bool value = tessel_->getBool(key);
  Done("boolForKey:" + key);
  return value;
}

bool TesselTestStore::setObject(std::shared_ptr<AssetraConfigItem> value, std::string key) {
  CountWrite();
  bool stored = value && tessel_->setString(value->toJsonString(), key);
  Done("setObject:" + key);
  return stored;
}

std::shared_ptr<AssetraConfigItem> TesselTestStore::objectForKey(std::string key) {
  std::string text;
  std::shared_ptr<AssetraConfigItem> config;
  if (tessel_->getString(key, text)) config = std::make_shared<AssetraConfigItem>(text);
  Done("objectForKey:" + key);
  return config;
}

void TesselTestStore::clearAll() {
  CountWrite();
  tessel_->clearAll();
  Done("clearAll");
}

void TesselTestStore::trim() {
  tessel_->trim();
  Done("trim");
}

void TesselTestStore::clearMemoryCache() {
  tessel_->clearMemoryCache();
  Done("clearMemoryCache");
}

void TesselTestStore::sync() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++syncs_;
  }
  Done("sync");
}

void TesselTestStore::setUpdateCallback(std::function<void()> callback) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = std::move(callback);
  }
  Done("setUpdateCallback");
}

bool TesselTestStore::FireUpdate() {
  std::function<void()> callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback = callback_;
  }
  if (!callback) return false;
  callback();
  return true;
}

void TesselTestStore::PutText(const std::string& key, const std::string& text) {
  tessel_->setString(text, key);
}

std::string TesselTestStore::Text(const std::string& key) const {
  std::string text;
  tessel_->getString(key, text);
  return text;
}

std::vector<std::string> TesselTestStore::RawKeys() const { return tessel_->allKeys(); }

int TesselTestStore::WriteCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

int TesselTestStore::SyncCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return syncs_;
}

void TesselTestStore::SetHook(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  hook_ = std::move(hook);
}

std::shared_ptr<AssetraKVStorageProtocol> TesselTestStoreFactory::createKVStorageWithName(
    std::string name, bool multiProcess) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (name.empty() || root_.empty()) return nullptr;
  // Spelled with a trailing separator, the root never equals the
  // process-wide one, so Tessel keys the store by root and name: a test
  // that reuses a name under a new root gets a new store.
  const std::string root = root_ + "/";
  tessel::Tessel* tessel = tessel::Tessel::tesselWithID(
      name, multiProcess ? tessel::TesselMultiProcess : tessel::TesselSingleProcess, nullptr,
      &root);
  if (tessel == nullptr) return nullptr;
  auto store = std::make_shared<TesselTestStore>(tessel);
  stores_[name] = store;
  return store;
}

void TesselTestStoreFactory::initializeKVStorage(std::string rootPath) {
  std::lock_guard<std::mutex> lock(mutex_);
  root_ = rootPath;
  tessel::Tessel::initializeTessel(root_, tessel::TesselLogLevelWarning);
}

std::shared_ptr<TesselTestStore> TesselTestStoreFactory::Store(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = stores_.find(name);
  return found == stores_.end() ? nullptr : found->second;
}

std::shared_ptr<AssetraConfigItem> TestConfigRecord(const std::string& id, int version,
                                                    const std::string& taskId) {
  auto config = std::make_shared<AssetraConfigItem>();
  config->id = id;
  config->version = version;
  config->taskId = taskId;
  config->md5 = "0123456789abcdef0123456789abcdef";
  config->downloadUrl = "https://cdn.test/" + id + ".zip";
  return config;
}

}  // namespace assetra::testing
