// DataManager: the configuration client's local data. An in-memory cache
// of items, pinned items of fixed keys, the pull context, and the store
// behind them; the synchronous load at start, the applying of decoded pull
// responses, the core's reads, and the two kinds of listeners. The core
// makes one per core (shared ownership); the request manager reads the
// context and storage generation from it and hands it decoded responses.
//
// Thread-safe. Locks nest only in the order components, data, fixed,
// context; the listener lists' locks are leaves. No lock is held while a
// listener is called, and removing a listener (or Destroy) waits for its
// calls running on other threads. Cached item objects are never modified
// once cached, so what a reader got stays valid.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "konfa/core/internal/data/data_change_listeners.h"
#include "konfa/core/internal/konfa_setting.h"
#include "konfa/core/internal/net/protocol_messages.h"
#include "konfa/core/internal/util/gated_list.h"
#include "konfa/core/konfa_interfaces.h"

namespace konfa {

// Store key of the pull context.
inline constexpr char kKonfaRequestContextKey[] = "kKonfaRequestContext";

class DataManager : public std::enable_shared_from_this<DataManager> {
 public:
  enum class ApplyResult {
    kApplied,          // cache updated (a failed storage step is only a warning)
    kCacheFailed,      // a configuration did not decode, an unknown op, or not loaded
    kStaleGeneration,  // the store was switched since the request was sent
  };

  DataManager(std::shared_ptr<KonfaSetting> setting, std::shared_ptr<VANTKVStorageProtocol> store);
  DataManager(const DataManager&) = delete;
  DataManager& operator=(const DataManager&) = delete;
  ~DataManager();

  // Load, then TellLocalDataInit with its code.
  void Init();
  // Loads every stored item on this thread. Returns the code to tell the
  // local-data-init listeners (0, or 501 without a store), or nothing when
  // a store switch or Destroy came in meanwhile (their own load reports).
  // Tells nobody: a caller that holds a lock tells after releasing it.
  std::optional<int> Load();
  // Tells every local-data-init listener `code`, in order, on this thread.
  void TellLocalDataInit(int code);
  // Refuses everything that needs the loaded data from then on and drops
  // the store, setting, cache, pins, context and both listener lists; a
  // listener's call running on another thread is waited for, and none is
  // made afterwards.
  void Destroy();

  // Raised by every SwitchStorage. A response applies only under the
  // generation its request was sent with.
  uint64_t GetStorageGeneration() const;

  // Applies a decoded response: decode and split first, then (under the
  // generation check) the overwrite clear and the cache, pin and context
  // changes, then the store writes, then the listeners. When applied and
  // `updates` is given, it receives a new copy of every decoded update
  // (op 1), in response order, so the caller need not decode them again.
  ApplyResult HandleResponseData(const KonfaPullResponse& response, uint64_t generation,
                                 std::vector<std::shared_ptr<KonfaData>>* updates = nullptr);
  void NotifyAllDataUpdated();

  // The cached item itself (or its pin for a fixed key), or empty. Reading
  // a fixed key pins what was read.
  std::shared_ptr<KonfaData> GetDataByKey(const std::string& key);
  // New copies of every cached item.
  KonfaDataMap GetAllDataMap();
  // The cached item objects themselves (read-only), in key order.
  std::vector<std::shared_ptr<const KonfaData>> GetCachedItems();
  std::string GetContext();
  // Removes the key from store, pins and cache; true when it was cached.
  bool RemoveDataByKey(const std::string& key);
  // Empties cache, context and store; pins stay.
  void ClearAllCache();
  // Replaces the store and empties cache, pins and context.
  void SwitchStorage(std::shared_ptr<VANTKVStorageProtocol> store);

  // Plain pointers, not owned. See data_change_listeners.h: removal waits
  // for the listener's calls running on other threads; the caller must not
  // hold a lock that the listener's callbacks take.
  void AddDataChangeListener(IDataChangeListener* listener);
  void RemoveDataChangeListener(IDataChangeListener* listener);
  // Held weakly. A listener added after the load is told 0 at once, on
  // the calling thread. Removal waits as for data-change listeners.
  void AddLocalDataInitListener(std::weak_ptr<ILocalDataInitListener> listener);
  void RemoveLocalDataInitListener(const ILocalDataInitListener* listener);

 private:
  struct Split;
  struct Changes;

  std::optional<int> InitLoadData();
  int FailLoad(int code);
  bool SplitResponse(const KonfaPullResponse& response, Split& split);
  // For each entry of the response, the cached item of its key when the
  // entry is an update repeating the value text that item came from.
  std::vector<std::shared_ptr<const KonfaData>> FindRepeatedValues(
      const KonfaPullResponse& response);
  void ApplyToCache(const KonfaPullResponse& response, Split& split, bool prune,
                    Changes& changes);
  bool StoreResponse(VANTKVStorageProtocol& store, const KonfaPullResponse& response,
                     const Split& split, const std::vector<std::string>& deletions);
  void NotifyChanges(const Changes& changes, const std::string& biz_data);

  std::atomic<bool> inited_{false};
  // The settings' fixed keys; they never change, so reads need no lock.
  const std::set<std::string> fixed_keys_;
  // Guarded by components_mutex_.
  std::shared_ptr<KonfaSetting> setting_;
  std::shared_ptr<VANTKVStorageProtocol> store_;
  uint64_t generation_ = 0;
  mutable std::shared_mutex components_mutex_;

  // A cached item beside the value text it was decoded from: an update
  // that repeats the text takes its value members without a second parse.
  struct CachedItem {
    std::shared_ptr<KonfaData> item;
    std::string value_text;
  };
  std::shared_mutex data_mutex_;
  std::map<std::string, CachedItem> data_;
  std::shared_mutex fixed_mutex_;
  std::map<std::string, std::shared_ptr<KonfaData>> fixed_data_;
  std::shared_mutex context_mutex_;
  std::string context_;

  DataChangeListeners data_change_listeners_;
  struct InitListener {
    const ILocalDataInitListener* id;
    std::weak_ptr<ILocalDataInitListener> listener;
  };
  GatedList<InitListener> init_listeners_;
};

}  // namespace konfa
