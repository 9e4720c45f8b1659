// KNTesselImpl: one configuration-client store over one Tessel store.
// Every call forwards to the store, which serialises threads and processes
// itself; this adapter adds no lock. Configuration entries are kept in the
// stored compact JSON form. A write batch holds the store's exclusive
// cross-process lock from its begin to its end. Made by
// KNTesselFactoryImpl.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "konfa/core/internal/data/store_write_batch.h"
#include "konfa/core/kv_storage_protocol.h"

namespace tessel {
class Tessel;
}

namespace konfa {

class KNTesselImpl : public VANTKVStorageProtocol, public IStoreWriteBatch {
 public:
  // REQUIRES: `store` is not null. Store objects live until the process
  // ends, so the adapter does not own it.
  explicit KNTesselImpl(tessel::Tessel* store);
  KNTesselImpl(const KNTesselImpl&) = delete;
  KNTesselImpl& operator=(const KNTesselImpl&) = delete;

  bool containsKey(std::string key) override;
  std::vector<std::string> allKeys() override;
  // The configuration client keeps no byte arrays: stores nothing, false.
  bool setData(const std::vector<uint8_t>& data, std::string key) override;
  std::vector<uint8_t> dataForKey(std::string key) override;
  void removeValueForKey(std::string key) override;
  void removeValuesForKeys(std::vector<std::string> keys) override;
  bool setString(std::string key, std::string value) override;
  std::string stringForKey(std::string key) override;
  // The configuration client keeps no doubles: stores nothing, false.
  bool setDouble(double value, std::string key) override;
  double doubleForKey(std::string key) override;
  bool setBool(bool value, std::string key) override;
  bool boolForKey(std::string key) override;
  // False for an empty entry, or when the store does not take the text.
  // True at once when the store holds this very text for the key already.
  bool setObject(std::shared_ptr<Config> entry, std::string key) override;
  Config objectForKey(std::string key) override;
  void clearAll() override;
  void trim() override;
  void clearMemoryCache() override;
  // The store's exclusive cross-process lock, held between the two calls.
  void lock() override;
  void unlock() override;
  // Returns once both files are on disk.
  void sync() override;

  // The same lock as lock() and unlock(): the store's writes inside take
  // it again without a call to the system.
  void BeginWriteBatch() override;
  void EndWriteBatch() override;

 private:
  tessel::Tessel* const store_;
};

}  // namespace konfa
