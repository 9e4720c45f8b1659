// A resource-client key-value store for tests on a real Tessel store:
// records are kept as their toJsonString text, read back through the
// record's JSON constructor. The test fires the update callback itself,
// from whatever thread it likes, and can write raw text as another
// process would, count writes and syncs, and run a hook at the end of
// every store operation. Safe for concurrent use; the store never calls
// the callback on its own.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "assetra/core/mediator/assetra_kv_storage_factory_mediator.h"
#include "assetra/core/protocol/assetra_kv_storage_protocol.h"
#include "tests/support/temp_dir.h"

namespace tessel {
class Tessel;
}

namespace assetra::testing {

class TesselTestStore : public AssetraKVStorageProtocol {
 public:
  explicit TesselTestStore(tessel::Tessel* tessel);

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
  bool setObject(std::shared_ptr<AssetraConfigItem> value, std::string key) override;
  // Empty when the key is absent; unparsable text gives a record without an id.
  std::shared_ptr<AssetraConfigItem> objectForKey(std::string key) override;
  void clearAll() override;
  void trim() override;
  void clearMemoryCache() override;
  void sync() override;
  void setUpdateCallback(std::function<void()> callback) override;

  // Test side. FireUpdate calls the update callback on the calling thread
  // (false when none is set). PutText/Text write and read raw text without
  // counting; RawKeys lists every key without the hook.
  bool FireUpdate();
  void PutText(const std::string& key, const std::string& text);
  std::string Text(const std::string& key) const;
  std::vector<std::string> RawKeys() const;
  // Writes: every setter, removal and clearAll. Syncs: sync calls.
  int WriteCount() const;
  int SyncCount() const;
  // Runs on the caller's thread, outside the store's own lock, when a
  // protocol operation has done its work and is about to return, with
  // its name ("allKeys", "objectForKey:<key>", "setObject:<key>", "sync" ...).
  void SetHook(std::function<void(const std::string& operation)> hook);

 private:
  void Done(const std::string& operation);
  void CountWrite();

  tessel::Tessel* const tessel_;
  mutable std::mutex mutex_;
  std::function<void()> callback_;
  std::function<void(const std::string&)> hook_;
  int writes_ = 0;
  int syncs_ = 0;
};

// Initialises Tessel at the root it is given (process-wide, as the
// resource client's own factory does) and opens every store under that
// root. It keeps the last store made for each name, so a test can reach
// the store a cache uses, and keep it after the cache is gone.
class TesselTestStoreFactory : public AssetraKVStorageFactoryProtocol {
 public:
  std::shared_ptr<AssetraKVStorageProtocol> createKVStorageWithName(std::string name,
                                                                    bool multiProcess) override;
  void initializeKVStorage(std::string rootPath) override;

  // The last store made for `name`, or empty.
  std::shared_ptr<TesselTestStore> Store(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::string root_;
  std::map<std::string, std::shared_ptr<TesselTestStore>> stores_;
};

// A temporary key-value root (removed with the object), a test factory
// and the resource client's factory mediator over them (single-process).
struct TesselTestRoot {
  ka::testing::TempDir dir;
  std::shared_ptr<TesselTestStoreFactory> factory = std::make_shared<TesselTestStoreFactory>();
  std::shared_ptr<AssetraKVStorageFactoryMediator> mediator =
      std::make_shared<AssetraKVStorageFactoryMediator>(factory, dir.path(), false);
};

// A valid record (isVaild): the id, version and task id given, a fixed
// MD5 and a download address of its own.
std::shared_ptr<AssetraConfigItem> TestConfigRecord(const std::string& id, int version,
                                                    const std::string& taskId = "");

}  // namespace assetra::testing
