#include "assetra/native/assetra_c_records.h"

#include <string.h>  // strdup

#include <cstdlib>
#include <limits>
#include <new>
#include <type_traits>

namespace {

// The message of a resource record: static, never freed.
constexpr char kNoErrorMessage[] = "";

// A zero-filled C heap array of `count` Ts. Counts cross as int32_t, so a
// longer array is refused as well.
template <typename T>
T* zeroedBlock(size_t count) {
  if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw std::bad_array_new_length();
  }
  void* block = std::calloc(count, sizeof(T));
  if (block == nullptr) throw std::bad_alloc();
  return static_cast<T*>(block);
}

template <typename Record>
AssetraCRecordPtr<Record> newRecord() {
  return AssetraCRecordPtr<Record>(zeroedBlock<Record>(1));
}

const char* heapText(const std::string& text) {
  char* copy = ::strdup(text.c_str());
  if (copy == nullptr) throw std::bad_alloc();
  return copy;
}

void freeText(const char* text) { std::free(const_cast<char*>(text)); }

// The texts and the inner-file list of a model record; errorMessage is
// static and stays.
void freeModelFields(AssetraModelC& record) {
  for (const char* text : {record.id, record.md5, record.downloadUrl, record.fileExtra,
                           record.localPath, record.homeDirectory,
                           record.sourceRelativeLocalPath, record.relativeLocalPath,
                           record.sourceLocalPath}) {
    freeText(text);
  }
  AssetraCRecordDeleter()(record.innerMd5);
}

// One entry per map entry, in the map's order; `fill` writes an entry's
// two fields from a key and its value.
template <typename List, typename Map, typename Fill>
AssetraCRecordPtr<List> pairList(const Map& map, const Fill& fill) {
  auto list = newRecord<List>();
  if (map.empty()) return list;
  using Entry = std::remove_pointer_t<decltype(List::pairs)>;
  list->pairs = zeroedBlock<Entry>(map.size());
  for (const auto& [key, value] : map) {
    // Counted before it is filled, so that a half-filled entry is freed too.
    Entry& entry = list->pairs[list->count++];
    fill(entry, key, value);
  }
  return list;
}

template <typename List, typename FreeEntry>
void freePairList(List* list, const FreeEntry& freeEntry) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->count; ++i) freeEntry(list->pairs[i]);
  std::free(list->pairs);
  std::free(list);
}

}  // namespace

void AssetraCRecordDeleter::operator()(AssetraModelC* record) const noexcept {
  if (record == nullptr) return;
  freeModelFields(*record);
  std::free(record);
}

void AssetraCRecordDeleter::operator()(AssetraErrorC* record) const noexcept {
  if (record == nullptr) return;
  freeText(record->domain);
  freeText(record->localizedDescription);
  std::free(record);
}

void AssetraCRecordDeleter::operator()(AssetraAppInfoC* record) const noexcept {
  if (record == nullptr) return;
  for (const char* text : {record->appId, record->appKey, record->env}) freeText(text);
  std::free(record);
}

void AssetraCRecordDeleter::operator()(AssetraConfigItemC* record) const noexcept {
  if (record == nullptr) return;
  freeModelFields(record->model);
  for (const char* text : {record->storageTag, record->task_id, record->compOrigFileDownUrl,
                           record->compressSize, record->app_min_ver, record->app_max_ver,
                           record->secretKey, record->secretMd5, record->cdnId,
                           record->extraText, record->timestamp}) {
    freeText(text);
  }
  for (int32_t i = 0; i < record->subFilesCount; ++i) freeText(record->sub_files[i]);
  std::free(record->sub_files);
  std::free(record);
}

void AssetraCRecordDeleter::operator()(AssetraStringPairArrayC* list) const noexcept {
  freePairList(list, [](AssetraStringPairC& entry) {
    freeText(entry.key);
    freeText(entry.value);
  });
}

void AssetraCRecordDeleter::operator()(AssetraErrorMapC* list) const noexcept {
  freePairList(list, [this](AssetraErrorPairC& entry) {
    freeText(entry.resId);
    (*this)(entry.error);
  });
}

void AssetraCRecordDeleter::operator()(AssetraModelDictC* list) const noexcept {
  freePairList(list, [this](AssetraModelPairC& entry) {
    freeText(entry.resId);
    (*this)(entry.model);
  });
}

void AssetraCRecordDeleter::operator()(AssetraConfigDictC* list) const noexcept {
  freePairList(list, [this](AssetraConfigPairC& entry) {
    freeText(entry.resId);
    (*this)(entry.item);
  });
}

AssetraCRecordPtr<AssetraModelC> AssetraCRecords::modelRecord(
    const std::shared_ptr<AssetraModel>& model) {
  if (!model) {
    return errorModelRecord(AssetraNativeErrorModelNull, assetra_native::kModelNullMessage);
  }
  auto record = newRecord<AssetraModelC>();
  record->id = heapText(model->id);
  record->version = model->version;
  record->size = model->size;
  record->md5 = heapText(model->md5);
  record->innerMd5 = stringPairList(model->innerMd5).release();
  record->downloadUrl = heapText(model->downloadUrl);
  record->fileExtra = heapText(model->fileExtra);
  record->noNeedUnZip = model->noNeedUnZip;
  record->localPath = heapText(model->getLocalPath());
  record->homeDirectory = heapText(model->homeDirectory);
  record->sourceRelativeLocalPath = heapText(model->sourceRelativeLocalPath);
  record->relativeLocalPath = heapText(model->relativeLocalPath);
  record->sourceLocalPath = heapText(model->getSourceLocalPath());
  record->timestamp = model->timestamp;
  record->modelFlag = model->modelFlag;
  record->errorCode = 0;
  record->errorMessage = kNoErrorMessage;
  return record;
}

AssetraCRecordPtr<AssetraModelC> AssetraCRecords::errorModelRecord(int32_t code,
                                                                   const char* message) {
  auto record = newRecord<AssetraModelC>();
  record->errorCode = code;
  record->errorMessage = message;
  return record;
}

AssetraCRecordPtr<AssetraErrorC> AssetraCRecords::errorRecord(
    const std::shared_ptr<AssetraError>& error) {
  if (!error) return nullptr;
  auto record = newRecord<AssetraErrorC>();
  record->domain = heapText(error->domain());
  record->code = error->code();
  record->localizedDescription = heapText(error->localizedDescription());
  return record;
}

AssetraCRecordPtr<AssetraAppInfoC> AssetraCRecords::appInfoRecord(
    const std::shared_ptr<AssetraAppInfo>& info) {
  if (!info) return nullptr;
  auto record = newRecord<AssetraAppInfoC>();
  record->appId = heapText(info->appId);
  record->appKey = heapText(info->appKey);
  record->env = heapText(info->env);
  record->target = info->target;
  return record;
}

AssetraCRecordPtr<AssetraConfigItemC> AssetraCRecords::configItemRecord(
    const std::shared_ptr<AssetraConfigItem>& item) {
  if (!item) return nullptr;
  auto record = newRecord<AssetraConfigItemC>();
  record->model.id = heapText(item->id);
  record->model.version = item->version;
  record->model.size = item->size;
  record->model.md5 = heapText(item->md5);
  record->storageTag = heapText(item->storageTag);
  record->task_id = heapText(item->taskId);
  record->res_ver = item->resVer;
  record->compOrigFileDownUrl = heapText(item->compOrigFileDownUrl);
  record->compressSize = heapText(item->compressSize);
  record->autoDownload = item->autoDownload;
  record->close = item->close;
  record->forbidMobileNetAutoDownload = item->forbidMobileNetAutoDownload;
  record->app_min_ver = heapText(item->appMinVer);
  record->app_max_ver = heapText(item->appMaxVer);
  record->isEncrypted = item->isEncrypted;
  record->secretKey = heapText(item->secretKey);
  record->secretMd5 = heapText(item->secretMd5);
  if (!item->subFiles.empty()) {
    record->sub_files = zeroedBlock<const char*>(item->subFiles.size());
    for (const std::string& name : item->subFiles) {
      record->sub_files[record->subFilesCount] = heapText(name);
      ++record->subFilesCount;
    }
  }
  record->forceUpdate = item->forceUpdate;
  record->allowAssetDowngrade = item->allowAssetDowngrade;
  record->downloadOrder = item->downloadOrder;
  record->cdnId = heapText(item->cdnId);
  record->extraText = heapText(item->extraText);
  record->timestamp = heapText(item->configTimestamp);
  record->extraNumber = item->extraNumber;
  return record;
}

AssetraCRecordPtr<AssetraStringPairArrayC> AssetraCRecords::stringPairList(const StringMap& map) {
  return pairList<AssetraStringPairArrayC>(
      map, [](AssetraStringPairC& entry, const std::string& key, const std::string& value) {
        entry.key = heapText(key);
        entry.value = heapText(value);
      });
}

AssetraCRecordPtr<AssetraErrorMapC> AssetraCRecords::errorList(const ErrorMap& map) {
  return pairList<AssetraErrorMapC>(
      map, [](AssetraErrorPairC& entry, const std::string& resId,
              const std::shared_ptr<AssetraError>& error) {
        entry.resId = heapText(resId);
        entry.error = errorRecord(error).release();
      });
}

AssetraCRecordPtr<AssetraModelDictC> AssetraCRecords::modelList(const ModelMap& map) {
  return pairList<AssetraModelDictC>(
      map, [](AssetraModelPairC& entry, const std::string& resId,
              const std::shared_ptr<AssetraModel>& model) {
        entry.resId = heapText(resId);
        entry.model = modelRecord(model).release();
      });
}

AssetraCRecordPtr<AssetraConfigDictC> AssetraCRecords::configList(const ConfigMap& map) {
  return pairList<AssetraConfigDictC>(
      map, [](AssetraConfigPairC& entry, const std::string& resId,
              const std::shared_ptr<AssetraConfigItem>& item) {
        entry.resId = heapText(resId);
        entry.item = configItemRecord(item).release();
      });
}

std::string AssetraCRecords::text(const char* text) {
  return text == nullptr ? std::string() : std::string(text);
}

std::vector<std::string> AssetraCRecords::idList(const AssetraStringArrayC* list) {
  std::vector<std::string> ids;
  if (list == nullptr || list->items == nullptr || list->count < 1) return ids;
  ids.reserve(static_cast<size_t>(list->count));
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->items[i] != nullptr) ids.emplace_back(list->items[i]);
  }
  return ids;
}

AssetraCRecords::StringMap AssetraCRecords::stringPairs(const AssetraStringPairArrayC* list) {
  StringMap map;
  if (list == nullptr || list->pairs == nullptr || list->count < 1) return map;
  for (int32_t i = 0; i < list->count; ++i) {
    const AssetraStringPairC& entry = list->pairs[i];
    if (entry.key != nullptr && entry.value != nullptr) map.insert_or_assign(entry.key, entry.value);
  }
  return map;
}

AssetraStringArrayView::AssetraStringArrayView(const std::vector<std::string>& ids)
    : record_{} {
  if (ids.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw std::bad_array_new_length();
  }
  items_.reserve(ids.size());
  for (const std::string& id : ids) items_.push_back(id.c_str());
  record_.count = static_cast<int32_t>(items_.size());
  record_.items = items_.empty() ? nullptr : items_.data();
}
