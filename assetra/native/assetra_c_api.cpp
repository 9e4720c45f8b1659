// The exported resource operations of the flat C interface: each logs its
// line, resolves the handle, converts its arguments, calls the instance on
// the calling thread and converts the result. An unresolved handle calls
// no block and gives the operation's fixed answer.
#include "assetra/native/assetra_c_api.h"

#include <memory>
#include <string>
#include <vector>

#include "assetra/core/assetra.h"
#include "assetra/core/model/assetra_model.h"
#include "assetra/native/assetra_c_blocks.h"
#include "assetra/native/assetra_c_guard.h"
#include "assetra/native/assetra_c_log.h"
#include "assetra/native/assetra_c_records.h"
#include "assetra/native/holder_impl.h"

namespace {

using assetra_native::guarded;
using assetra_native::kOperationTag;

std::string tagged(const std::string& message) { return kOperationTag + message; }

std::string text(const char* value) { return AssetraCRecords::text(value); }

// The handle's instance; empty when it does not resolve.
std::shared_ptr<Assetra> resolve(void* handle) {
  AssetraCRecordPtr<AssetraModelC> failure;
  return getAssetraFromHolder(static_cast<const HolderImpl*>(handle), failure);
}

// The four single loads: one line, one instance call with converted
// blocks, and 0 whatever happened.
using SingleLoad = void (Assetra::*)(std::string, AssetraLoadProgressCallback,
                                     AssetraLoadCompletionCallback);

int32_t singleLoad(const char* name, SingleLoad load, AssetraCBlocks::LoadLog log, void* handle,
                   const char* resId, const LoadProgressBlock* progress,
                   const LoadCompleteBlock* complete) {
  return guarded(0, [&] {
    const std::string id = text(resId);
    assetra_native::logInfo(tagged(name + (":" + id)));
    if (const std::shared_ptr<Assetra> instance = resolve(handle)) {
      ((*instance).*load)(id, AssetraCBlocks::progress(progress),
                          AssetraCBlocks::loadCompletion(complete, log));
    }
    return 0;
  });
}

// The four batch loads, by id list or by scene.
template <typename Argument>
using BatchLoad = void (Assetra::*)(Argument, AssetraBatchLoadProgressCallback,
                                    AssetraBatchLoadCompletionCallback);

// `argument` converts the host's argument once the handle has resolved.
template <typename Argument, typename Convert>
int32_t batchLoad(const char* name, BatchLoad<Argument> load, void* handle,
                  const Convert& argument, const BatchLoadProgressBlock* progress,
                  const BatchLoadCompleteBlock* complete) {
  return guarded(0, [&] {
    assetra_native::logInfo(tagged(name));
    if (const std::shared_ptr<Assetra> instance = resolve(handle)) {
      ((*instance).*load)(argument(), AssetraCBlocks::batchProgress(progress),
                          AssetraCBlocks::batchCompletion(complete));
    }
    return 0;
  });
}

// resWithIdNative and latestResWithIdNative: the handle's failure record,
// 90001 for no resource, or the copy. The callers guard it.
template <typename Lookup>
AssetraModelC* localLookup(const std::string& line, void* handle, const Lookup& lookup) {
  assetra_native::logInfo(tagged(line));
  AssetraCRecordPtr<AssetraModelC> failure;
  const std::shared_ptr<Assetra> instance =
      getAssetraFromHolder(static_cast<const HolderImpl*>(handle), failure);
  if (!instance) return failure.release();
  const std::shared_ptr<AssetraModel> model = lookup(*instance);
  if (!model) {
    return AssetraCRecords::errorModelRecord(AssetraNativeErrorResNotExist,
                                             assetra_native::kResNotExistMessage)
        .release();
  }
  return AssetraCRecords::modelRecord(model).release();
}

// The fields of a host's model that the file check reads.
std::shared_ptr<AssetraModel> modelToValidate(const AssetraModelC& record) {
  auto model = std::make_shared<AssetraModel>();
  model->homeDirectory = text(record.homeDirectory);
  model->relativeLocalPath = text(record.relativeLocalPath);
  model->timestamp = record.timestamp;
  model->md5 = text(record.md5);
  model->innerMd5 = AssetraCRecords::stringPairs(record.innerMd5);
  return model;
}

}  // namespace

extern "C" {

int32_t loadWithIdNative(void* handle, const char* resId, const LoadProgressBlock* progress,
                         const LoadCompleteBlock* complete) {
  return singleLoad("loadWithIdNative", &Assetra::loadWithId,
                    AssetraCBlocks::LoadLog::kReporting, handle, resId, progress, complete);
}

int32_t loadLatestWithIdNative(void* handle, const char* resId, const LoadProgressBlock* progress,
                               const LoadCompleteBlock* complete) {
  return singleLoad("loadLatestWithIdNative", &Assetra::loadLatestWithId,
                    AssetraCBlocks::LoadLog::kPlain, handle, resId, progress, complete);
}

int32_t loadRealtimeLatestWithIdNative(void* handle, const char* resId,
                                       const LoadProgressBlock* progress,
                                       const LoadCompleteBlock* complete) {
  return singleLoad("loadRealtimeLatestWithIdNative", &Assetra::loadRealtimeLatestWithId,
                    AssetraCBlocks::LoadLog::kPlain, handle, resId, progress, complete);
}

int32_t preloadLatestWithIdNative(void* handle, const char* resId,
                                  const LoadProgressBlock* progress,
                                  const LoadCompleteBlock* complete) {
  return singleLoad("preloadLatestWithIdNative", &Assetra::preloadLatestWithId,
                    AssetraCBlocks::LoadLog::kPlain, handle, resId, progress, complete);
}

int32_t fetchResConfigWithIdNative(void* handle, const char* resId,
                                   const LoadCompleteBlock* complete) {
  return guarded(0, [&] {
    const std::string id = text(resId);
    assetra_native::logInfo(tagged("fetchResConfigWithIdNative:" + id));
    if (const std::shared_ptr<Assetra> instance = resolve(handle)) {
      instance->fetchResConfigWithId(id, AssetraCBlocks::fetchCompletion(complete));
    }
    return 0;
  });
}

int32_t batchLoadWithIdsNative(void* handle, const AssetraStringArrayC* resIds,
                               const BatchLoadProgressBlock* progress,
                               const BatchLoadCompleteBlock* complete) {
  return batchLoad(
      "batchLoadWithIdsNative", &Assetra::batchLoadWithIds, handle,
      [&] { return AssetraCRecords::idList(resIds); }, progress, complete);
}

int32_t batchLoadLatestWithIdsNative(void* handle, const AssetraStringArrayC* resIds,
                                     const BatchLoadProgressBlock* progress,
                                     const BatchLoadCompleteBlock* complete) {
  return batchLoad(
      "batchLoadLatestWithIdsNative", &Assetra::batchLoadLatestWithIds, handle,
      [&] { return AssetraCRecords::idList(resIds); }, progress, complete);
}

int32_t batchLoadWithSceneIdNative(void* handle, const char* sceneId,
                                   const BatchLoadProgressBlock* progress,
                                   const BatchLoadCompleteBlock* complete) {
  return batchLoad("batchLoadWithSceneIdNative", &Assetra::batchLoadWithSceneId,
                                handle, [&] { return text(sceneId); }, progress, complete);
}

int32_t batchLoadLatestWithSceneIdNative(void* handle, const char* sceneId,
                                         const BatchLoadProgressBlock* progress,
                                         const BatchLoadCompleteBlock* complete) {
  return batchLoad("batchLoadLatestWithSceneIdNative",
                                &Assetra::batchLoadLatestWithSceneId, handle,
                                [&] { return text(sceneId); }, progress, complete);
}

AssetraModelC* resWithIdNative(void* handle, const char* resId, bool needValidate) {
  return guarded(static_cast<AssetraModelC*>(nullptr), [&] {
    const std::string id = text(resId);
    return localLookup("resWithIdNative:" + id + " needValidate:" + (needValidate ? "1" : "0"),
                       handle,
                       [&](Assetra& instance) { return instance.resWithId(id, needValidate); });
  });
}

AssetraModelC* latestResWithIdNative(void* handle, const char* resId, bool needValidate) {
  return guarded(static_cast<AssetraModelC*>(nullptr), [&] {
    const std::string id = text(resId);
    return localLookup("latestResWithIdNative:" + id, handle, [&](Assetra& instance) {
      return instance.latestResWithId(id, needValidate);
    });
  });
}

AssetraModelC* fetchedResConfigWithIdNative(void* handle, const char* resId) {
  return guarded(static_cast<AssetraModelC*>(nullptr), [&]() -> AssetraModelC* {
    const std::string id = text(resId);
    assetra_native::logInfo(tagged("fetchedResConfigWithIdNative:" + id));
    const std::shared_ptr<Assetra> instance = resolve(handle);
    if (!instance) return nullptr;
    const std::shared_ptr<AssetraModel> model = instance->fetchedResConfigWithId(id);
    if (!model) return nullptr;
    return AssetraCRecords::modelRecord(model).release();
  });
}

AssetraConfigDictC* allAssetraConfigDictNative(void* handle) {
  return guarded(static_cast<AssetraConfigDictC*>(nullptr), [&]() -> AssetraConfigDictC* {
    const std::shared_ptr<Assetra> instance = resolve(handle);
    if (!instance) return nullptr;
    return AssetraCRecords::configList(instance->allAssetraConfigDict()).release();
  });
}

int32_t getStatusNative(void* handle, const char* resId) {
  return guarded(static_cast<int32_t>(AssetraLocalResStatusNotReady), [&]() -> int32_t {
    const std::string id = text(resId);
    assetra_native::logInfo(tagged("getStatusNative resId:" + id));
    const std::shared_ptr<Assetra> instance = resolve(handle);
    if (!instance) return static_cast<int32_t>(AssetraLocalResStatusNotReady);
    return static_cast<int32_t>(instance->resStatusWithId(id));
  });
}

bool isResFileValidNative(void* handle, const AssetraModelC* model) {
  if (model == nullptr) return false;
  return guarded(false, [&] {
    assetra_native::logInfo(tagged(
        "isResFileValidNative assetraModeC.localPath:" + text(model->localPath) +
        " relativeLocalPath:" + text(model->relativeLocalPath) +
        " homeDirectory:" + text(model->homeDirectory) +
        "assetraModeC.timestamp:" + std::to_string(model->timestamp) +
        " assetraModeC.md5:" + text(model->md5)));
    const std::shared_ptr<Assetra> instance = resolve(handle);
    if (!instance) return false;
    return instance->isValidResFileWithModel(modelToValidate(*model));
  });
}

bool cancelDownloadWithIdNative(void* handle, const char* resId) {
  return guarded(false, [&] {
    const std::string id = text(resId);
    assetra_native::logInfo(tagged("cancelDownloadWithIdNative:" + id));
    const std::shared_ptr<Assetra> instance = resolve(handle);
    return instance ? instance->cancelDownloadWithId(id) : false;
  });
}

int32_t deleteResNative(void* handle, const char* resId) {
  return guarded(0, [&] {
    const std::shared_ptr<Assetra> instance = resolve(handle);
    if (!instance) return 0;
    const std::string id = text(resId);
    assetra_native::logInfo(tagged("deleteResNative resId:" + id));
    instance->deleteWithId(id);
    return 0;
  });
}

int32_t deleteAllNative(void* handle) {
  return guarded(0, [&] {
    assetra_native::logInfo(tagged("deleteAllNative"));
    const std::shared_ptr<Assetra> instance = resolve(handle);
    if (!instance) return 0;
    assetra_native::logInfo(tagged("do DeleteAllNative"));
    instance->deleteAll();
    return 0;
  });
}

void updateAllConfigsWithCompletedNative(void* handle, const AllConfigsCompletionBlock* complete) {
  assetra_native::guardedVoid([&] {
    assetra_native::logInfo(tagged("updateAllConfigsWithCompletedNative"));
    if (const std::shared_ptr<Assetra> instance = resolve(handle)) {
      instance->updateAllConfigsWithCompleted(AssetraCBlocks::allConfigsCompletion(complete));
    }
  });
}

void updateConfigWithKeysNative(void* handle, const AssetraStringArrayC* keys,
                                const UpdateConfigsCompletionBlock* complete) {
  assetra_native::guardedVoid([&] {
    assetra_native::logInfo(tagged("updateConfigWithKeysNative"));
    if (const std::shared_ptr<Assetra> instance = resolve(handle)) {
      std::vector<std::string> ids = AssetraCRecords::idList(keys);
      instance->updateConfigWithKeys(ids, AssetraCBlocks::updateConfigsCompletion(complete));
    }
  });
}

}  // extern "C"
