#include "konfa/deps_impl/kv/konfa_tessel_impl.h"

#include <exception>
#include <utility>

#include "konfa/core/internal/data/stored_config_codec.h"
#include "konfa/core/internal/util/log.h"
#include "tessel/tessel.h"

namespace konfa {

KNTesselImpl::KNTesselImpl(tessel::Tessel* store) : store_(store) {}

bool KNTesselImpl::containsKey(std::string key) { return store_->containsKey(key); }

std::vector<std::string> KNTesselImpl::allKeys() { return store_->allKeys(); }

bool KNTesselImpl::setData(const std::vector<uint8_t>& data, std::string key) {
  (void)data;
  (void)key;
  return false;
}

std::vector<uint8_t> KNTesselImpl::dataForKey(std::string key) {
  const tessel::ValueBuffer bytes = store_->getBytes(key);
  const uint8_t* begin = bytes.getPtr();
  return std::vector<uint8_t>(begin, begin + bytes.length());
}

void KNTesselImpl::removeValueForKey(std::string key) { store_->removeValueForKey(key); }

void KNTesselImpl::removeValuesForKeys(std::vector<std::string> keys) {
  store_->removeValuesForKeys(keys);
}

bool KNTesselImpl::setString(std::string key, std::string value) {
  return store_->setString(value, key);
}

std::string KNTesselImpl::stringForKey(std::string key) {
  std::string value;
  store_->getString(key, value);
  return value;
}

bool KNTesselImpl::setDouble(double value, std::string key) {
  (void)value;
  (void)key;
  return false;
}

double KNTesselImpl::doubleForKey(std::string key) { return store_->getDouble(key, 0.0); }

bool KNTesselImpl::setBool(bool value, std::string key) { return store_->setBool(value, key); }

bool KNTesselImpl::boolForKey(std::string key) { return store_->getBool(key, false); }

bool KNTesselImpl::setObject(std::shared_ptr<Config> entry, std::string key) {
  if (!entry) return false;
  try {
    const std::string text = EncodeStoredConfig(*entry);
    // The text the store already holds would only be appended again (and
    // later compacted and flushed) for the same content. A write that a
    // concurrent one overtakes between the look and here would have been
    // overwritten by it all the same.
    std::string stored;
    if (store_->getString(key, stored) && stored == text) return true;
    return store_->setString(text, key);
  } catch (const std::exception& e) {
    KONFA_LOGE("Error serializing JSON object: %s", e.what());
  } catch (...) {
    KONFA_LOGE("Error writing JSON object.");
  }
  return false;
}

Config KNTesselImpl::objectForKey(std::string key) {
  std::string text;
  if (!store_->getString(key, text)) return Config();
  Config entry;
  if (!DecodeStoredConfig(text, entry)) return Config();
  return entry;
}

void KNTesselImpl::clearAll() { store_->clearAll(false); }

void KNTesselImpl::trim() { store_->trim(); }

void KNTesselImpl::clearMemoryCache() { store_->clearMemoryCache(false); }

void KNTesselImpl::lock() { store_->lock(); }

void KNTesselImpl::unlock() { store_->unlock(); }

void KNTesselImpl::sync() { store_->sync(tessel::MSYNC_SYNC); }

void KNTesselImpl::BeginWriteBatch() { store_->lock(); }

void KNTesselImpl::EndWriteBatch() { store_->unlock(); }

}  // namespace konfa
