#include "konfa/core/internal/data/data_manager.h"

#include <exception>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "konfa/core/internal/data/konfa_data_decode.h"
#include "konfa/core/internal/data/store_write_batch.h"
#include "konfa/core/internal/util/log.h"
#include "konfa/core/internal/util/log_exceptions.h"

namespace konfa {
namespace {

constexpr int kNoStoreCode = 501;
constexpr int32_t kOpUnchanged = 0;
constexpr int32_t kOpUpdate = 1;
constexpr int32_t kOpDelete = 2;

using ReadLock = std::shared_lock<std::shared_mutex>;
using WriteLock = std::unique_lock<std::shared_mutex>;

void TellInitListener(ILocalDataInitListener& listener, int code) {
  KONFA_LOG_EXCEPTIONS("OnLocalDataInitComplete", listener.OnLocalDataInitComplete(code));
}

}  // namespace

// A response decoded and split by op, before any lock is taken.
struct DataManager::Split {
  struct Update {
    const Config* entry;
    std::shared_ptr<KonfaData> item;
    std::string value_text;  // copied before the data lock, moved into the cache under it
  };
  std::vector<Update> updates;
  std::vector<std::string> deletions;  // op 2, in response order
};

// What applying a response did, for the listeners and the store.
struct DataManager::Changes {
  struct Change {
    std::string key;
    std::shared_ptr<KonfaData> old_item;
    std::shared_ptr<KonfaData> new_item;
  };
  std::vector<std::pair<std::string, std::shared_ptr<KonfaData>>> added;
  std::vector<Change> changed;
  // Deleted by the response, then pruned, in that order.
  std::vector<std::string> deleted;
};

namespace {

std::set<std::string> FixedKeysOf(const std::shared_ptr<KonfaSetting>& setting) {
  std::set<std::string> keys;
  if (setting) keys = setting->GetSnapshot().fixed_keys;
  keys.erase(std::string());
  return keys;
}

}  // namespace

DataManager::DataManager(std::shared_ptr<KonfaSetting> setting,
                         std::shared_ptr<VANTKVStorageProtocol> store)
    : fixed_keys_(FixedKeysOf(setting)), setting_(std::move(setting)), store_(std::move(store)) {}

DataManager::~DataManager() = default;

void DataManager::Init() {
  if (const std::optional<int> code = Load()) TellLocalDataInit(*code);
}

std::optional<int> DataManager::Load() {
  KONFA_LOGI("Start init");
  return InitLoadData();
}

std::optional<int> DataManager::InitLoadData() {
  KONFA_LOGI("Start load storage data");
  std::shared_ptr<VANTKVStorageProtocol> store;
  uint64_t generation = 0;
  {
    ReadLock components(components_mutex_);
    store = store_;
    generation = generation_;
  }
  if (!store) {
    KONFA_LOGE("kvStorage_ is null in InitLoadData");
    return FailLoad(kNoStoreCode);
  }
  // Read and decode everything before any lock is taken.
  std::vector<CachedItem> items;
  std::string context;
  try {
    for (const std::string& key : store->allKeys()) {
      if (key == kKonfaRequestContextKey) continue;
      Config entry = store->objectForKey(key);
      auto item = std::make_shared<KonfaData>(entry.key.value);
      if (!DecodeKonfaDataFromConfig(entry, *item)) {
        KONFA_LOGE("DecodeKNDataFromJson Fail, key=[%s]", key);
        continue;
      }
      items.push_back({std::move(item), std::move(entry.value.value)});
    }
    context = store->stringForKey(kKonfaRequestContextKey);
  } catch (const std::exception& e) {
    KONFA_LOGE("Exception in InitLoadData: %s", e.what());
    return FailLoad(kNoStoreCode);
  }
  KONFA_LOGI("Load data success");
  {
    ReadLock components(components_mutex_);
    // Another switch (or Destroy) came in while this store was read: its
    // own load reports; these items belong to a store no longer in use.
    if (generation != generation_) {
      KONFA_LOGW("Storage switched during the load, loaded data dropped");
      return std::nullopt;
    }
    {
      WriteLock data(data_mutex_);
      for (CachedItem& item : items) {
        const std::string key = item.item->key;
        if (!data_.emplace(key, std::move(item)).second) {
          KONFA_LOGE("Insertion data fail, key=[%s]", key);
        }
      }
      KONFA_LOGI("Load cache data total[%d]", static_cast<int>(data_.size()));
    }
    {
      WriteLock context_lock(context_mutex_);
      context_ = std::move(context);
    }
    inited_ = true;
  }
  KONFA_LOGI("Load storage data complete");
  return 0;
}

int DataManager::FailLoad(int code) {
  KONFA_LOGE("Fail, error_code=[%d]", code);
  return code;
}

void DataManager::Destroy() {
  if (!inited_) {
    KONFA_LOGE("Is not inited");
    // A failed load may still have told listeners: none is told from now.
    data_change_listeners_.Close();
    init_listeners_.Close();
    return;
  }
  {
    WriteLock components(components_mutex_);
    inited_ = false;
    setting_.reset();
    store_.reset();
    ++generation_;
  }
  {
    WriteLock data(data_mutex_);
    data_.clear();
  }
  {
    WriteLock fixed(fixed_mutex_);
    fixed_data_.clear();
  }
  // Waits for listener calls running on other threads: none runs once
  // Destroy has returned.
  data_change_listeners_.Close();
  init_listeners_.Close();
  {
    WriteLock context(context_mutex_);
    context_.clear();
  }
  KONFA_LOGI("Destroy complete");
}

uint64_t DataManager::GetStorageGeneration() const {
  ReadLock components(components_mutex_);
  return generation_;
}

std::vector<std::shared_ptr<const KonfaData>> DataManager::FindRepeatedValues(
    const KonfaPullResponse& response) {
  const std::vector<Config>& entries = response.configs.value;
  std::vector<std::shared_ptr<const KonfaData>> repeated(entries.size());
  ReadLock data(data_mutex_);
  if (data_.empty()) return repeated;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Config& entry = entries[i];
    if (entry.op.value != kOpUpdate || entry.value.value.empty()) continue;
    const auto it = data_.find(entry.key.value);
    if (it != data_.end() && it->second.value_text == entry.value.value) {
      repeated[i] = it->second.item;
    }
  }
  return repeated;
}

bool DataManager::SplitResponse(const KonfaPullResponse& response, Split& split) {
  // Decoding a value text is a pure function of the text: the decoded
  // members of a cached item that came from the same text are the same.
  const std::vector<std::shared_ptr<const KonfaData>> repeated = FindRepeatedValues(response);
  const std::vector<Config>& entries = response.configs.value;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Config& entry = entries[i];
    const int32_t op = entry.op.value;
    if (op == kOpUnchanged) continue;
    if (op == kOpDelete) {
      split.deletions.push_back(entry.key.value);
      continue;
    }
    if (op != kOpUpdate) {
      KONFA_LOGE("Unknown op[%d], key[%s]", static_cast<int>(op), entry.key.value);
      return false;
    }
    auto item = std::make_shared<KonfaData>(entry.key.value);
    if (repeated[i]) {
      DecodeKonfaDataWithValueOf(entry, *repeated[i], *item);
    } else if (!DecodeKonfaDataFromConfig(entry, *item)) {
      return false;
    }
    split.updates.push_back({&entry, std::move(item), entry.value.value});
  }
  return true;
}

DataManager::ApplyResult DataManager::HandleResponseData(
    const KonfaPullResponse& response, uint64_t generation,
    std::vector<std::shared_ptr<KonfaData>>* updates) {
  if (!inited_) {
    KONFA_LOGE("Is not inited");
    return ApplyResult::kCacheFailed;
  }
  KONFA_LOGI("Handle response data");
  if (response.configs.value.empty()) KONFA_LOGW("response msg:%s", response.msg.value);
  // Nothing changes unless every entry decodes: one bad entry of an
  // overwrite must not wipe the user's data.
  Split split;
  if (!SplitResponse(response, split)) {
    KONFA_LOGE("DecodeResponseConfigsForCache is fail");
    KONFA_LOGW("do not need to store response");
    return ApplyResult::kCacheFailed;
  }
  Changes changes;
  std::shared_ptr<VANTKVStorageProtocol> store;
  {
    // Held across every change, so a SwitchStorage either comes before
    // (and the generation refuses this response) or after all of them.
    ReadLock components(components_mutex_);
    if (generation != generation_) {
      KONFA_LOGW("Storage switched since the request was sent, response dropped");
      return ApplyResult::kStaleGeneration;
    }
    if (!inited_ || !setting_) {
      KONFA_LOGE("Is not inited");
      return ApplyResult::kCacheFailed;
    }
    store = store_;
    const bool prune = setting_->GetSystemId() == kExperimentSystemId &&
                       !setting_->GetZelBizSettings().scene_ids.empty();
    if (response.isOverwrite.value) {
      WriteLock data(data_mutex_);
      WriteLock fixed(fixed_mutex_);
      WriteLock context(context_mutex_);
      data_.clear();
      fixed_data_.clear();
      context_.clear();
      if (store) KONFA_LOG_EXCEPTIONS("clearAll", store->clearAll());
    }
    if (response.context.value.empty()) KONFA_LOGW("Context is empty");
    ApplyToCache(response, split, prune, changes);
    WriteLock context(context_mutex_);
    context_ = response.context.value;
  }
  if (!store || !StoreResponse(*store, response, split, changes.deleted)) {
    KONFA_LOGW("do not need to cache response");
  }
  NotifyChanges(changes, response.bizData.value);
  if (updates != nullptr) {
    // Copies: the cached objects are never handed out to be modified.
    updates->reserve(split.updates.size());
    for (const Split::Update& update : split.updates) {
      updates->push_back(std::make_shared<KonfaData>(*update.item));
    }
  }
  return ApplyResult::kApplied;
}

void DataManager::ApplyToCache(const KonfaPullResponse& response, Split& split, bool prune,
                               Changes& changes) {
  std::unordered_set<std::string> response_keys;
  if (prune) {
    for (const Config& entry : response.configs.value) response_keys.insert(entry.key.value);
  }
  changes.deleted = split.deletions;
  WriteLock data(data_mutex_);
  for (Split::Update& update : split.updates) {
    const std::string& key = update.item->key;
    auto it = data_.find(key);
    if (it != data_.end()) {
      changes.changed.push_back({key, it->second.item, update.item});
      it->second = CachedItem{update.item, std::move(update.value_text)};
    } else {
      changes.added.emplace_back(key, update.item);
      data_.emplace(key, CachedItem{update.item, std::move(update.value_text)});
    }
  }
  if (prune) {
    for (const auto& [key, cached] : data_) {
      if (response_keys.count(key) == 0) changes.deleted.push_back(key);
    }
  }
  WriteLock fixed(fixed_mutex_);
  for (const std::string& key : changes.deleted) {
    data_.erase(key);
    fixed_data_.erase(key);
  }
}

bool DataManager::StoreResponse(VANTKVStorageProtocol& store, const KonfaPullResponse& response,
                                const Split& split, const std::vector<std::string>& deletions) {
  if (response.context.value.empty()) return false;
  try {
    const ScopedStoreWriteBatch batch(store);
    for (const Split::Update& update : split.updates) {
      try {
        store.setObject(std::make_shared<Config>(*update.entry), update.entry->key.value);
      } catch (const std::exception& e) {
        KONFA_LOGE("Exception caught while creating shared_ptr: %s", e.what());
        return false;
      }
    }
    for (const std::string& key : deletions) store.removeValueForKey(key);
    return store.setString(kKonfaRequestContextKey, response.context.value);
  } catch (const std::exception& e) {
    KONFA_LOGE("Exception in StorageResponseData: %s", e.what());
  } catch (...) {
    KONFA_LOGE("Unknown exception in StorageResponseData");
  }
  return false;
}

void DataManager::NotifyChanges(const Changes& changes, const std::string& biz_data) {
  for (const auto& [key, item] : changes.added) {
    data_change_listeners_.ForEach(
        "OnDataAdd", [&](IDataChangeListener& listener) { listener.OnDataAdd(key, *item); });
  }
  for (const Changes::Change& change : changes.changed) {
    data_change_listeners_.ForEach("OnDataChange", [&](IDataChangeListener& listener) {
      listener.OnDataChange(change.key, *change.old_item, *change.new_item);
    });
  }
  for (const std::string& key : changes.deleted) {
    data_change_listeners_.ForEach(
        "OnDataDelete", [&](IDataChangeListener& listener) { listener.OnDataDelete(key); });
  }
  data_change_listeners_.ForEach("OnBizDataUpdate", [&](IDataChangeListener& listener) {
    listener.OnBizDataUpdate(biz_data);
  });
}

void DataManager::NotifyAllDataUpdated() {
  data_change_listeners_.ForEach(
      "OnAllDataUpdated", [](IDataChangeListener& listener) { listener.OnAllDataUpdated(); });
}

std::shared_ptr<KonfaData> DataManager::GetDataByKey(const std::string& key) {
  if (!inited_) {
    KONFA_LOGE("Is not inited");
    return nullptr;
  }
  if (key.empty()) {
    KONFA_LOGW("key is empty");
    return nullptr;
  }
  const bool is_fixed = fixed_keys_.count(key) != 0;
  if (is_fixed) {
    ReadLock fixed(fixed_mutex_);
    auto it = fixed_data_.find(key);
    if (it != fixed_data_.end()) {
      KONFA_LOGI("it_fixed_data = %s", key);
      return it->second;
    }
  }
  // The data lock stays held while pinning, so a key deleted meanwhile is
  // never pinned (deletions erase cache and pin under both locks).
  ReadLock data(data_mutex_);
  auto it = data_.find(key);
  if (it == data_.end()) return nullptr;
  if (!is_fixed) return it->second.item;
  WriteLock fixed(fixed_mutex_);
  // Pinned meanwhile by another reader: that pin stays.
  return fixed_data_.emplace(key, it->second.item).first->second;
}

KonfaDataMap DataManager::GetAllDataMap() {
  if (!inited_) {
    KONFA_LOGE("Is not inited");
    return {};
  }
  KonfaDataMap copies;
  ReadLock data(data_mutex_);
  for (const auto& [key, cached] : data_) {
    copies.emplace(key, std::make_shared<KonfaData>(*cached.item));
  }
  return copies;
}

std::vector<std::shared_ptr<const KonfaData>> DataManager::GetCachedItems() {
  std::vector<std::shared_ptr<const KonfaData>> items;
  ReadLock data(data_mutex_);
  items.reserve(data_.size());
  for (const auto& entry : data_) items.push_back(entry.second.item);
  return items;
}

std::string DataManager::GetContext() {
  ReadLock context(context_mutex_);
  return context_;
}

bool DataManager::RemoveDataByKey(const std::string& key) {
  if (!inited_) {
    KONFA_LOGE("Is not inited");
    return false;
  }
  if (key.empty()) {
    KONFA_LOGW("key is empty");
    return false;
  }
  // One hold over store, pin and cache: a switch comes wholly before or after.
  ReadLock components(components_mutex_);
  if (store_) KONFA_LOG_EXCEPTIONS("removeValueForKey", store_->removeValueForKey(key));
  WriteLock data(data_mutex_);
  WriteLock fixed(fixed_mutex_);
  if (fixed_data_.erase(key) != 0) KONFA_LOGI("Removed from fixed data: key = %s", key);
  if (data_.erase(key) != 0) {
    KONFA_LOGI("Removed from data: key = %s", key);
    return true;
  }
  KONFA_LOGW("Key not found: key = %s", key);
  return false;
}

void DataManager::ClearAllCache() {
  ReadLock components(components_mutex_);
  {
    WriteLock data(data_mutex_);
    data_.clear();
  }
  {
    WriteLock context(context_mutex_);
    context_.clear();
  }
  if (!store_) return;
  KONFA_LOG_EXCEPTIONS("ClearAllCache", store_->clearAll(); store_->clearMemoryCache());
}

void DataManager::SwitchStorage(std::shared_ptr<VANTKVStorageProtocol> store) {
  if (!store) {
    KONFA_LOGE("SwitchStorage: new_storage is nullptr");
    return;
  }
  {
    WriteLock components(components_mutex_);
    WriteLock data(data_mutex_);
    WriteLock fixed(fixed_mutex_);
    WriteLock context(context_mutex_);
    store_ = std::move(store);
    ++generation_;
    data_.clear();
    fixed_data_.clear();
    context_.clear();
  }
  KONFA_LOGI("SwitchStorage: storage switched and all caches cleared atomically");
}

void DataManager::AddDataChangeListener(IDataChangeListener* listener) {
  data_change_listeners_.Add(listener);
}

void DataManager::RemoveDataChangeListener(IDataChangeListener* listener) {
  data_change_listeners_.Remove(listener);
}

void DataManager::AddLocalDataInitListener(std::weak_ptr<ILocalDataInitListener> listener) {
  const std::shared_ptr<ILocalDataInitListener> locked = listener.lock();
  if (!locked) return;
  init_listeners_.RemoveAll([](const InitListener& entry) { return entry.listener.expired(); });
  const ILocalDataInitListener* id = locked.get();
  if (!init_listeners_.MoveToEnd({id, std::move(listener)},
                                 [id](const InitListener& entry) { return entry.id == id; })) {
    return;
  }
  if (inited_) TellInitListener(*locked, 0);
}

void DataManager::RemoveLocalDataInitListener(const ILocalDataInitListener* listener) {
  if (listener == nullptr) return;
  init_listeners_.RemoveAll([listener](const InitListener& entry) {
    return entry.id == listener || entry.listener.expired();
  });
}

void DataManager::TellLocalDataInit(int code) {
  init_listeners_.ForEach([code](const InitListener& entry) {
    if (const auto listener = entry.listener.lock()) TellInitListener(*listener, code);
  });
}

}  // namespace konfa
