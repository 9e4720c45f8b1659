// The single-resource entry point of one resource-client instance. A load
// checks its id on the caller's thread, then goes to the simple queue:
// there, in Lock and Task mode, a usable installed copy answers at once
// (Lock mode then refreshes silently); every other load goes to the
// loader's own task registry, and the task's result becomes the caller's
// completion with the copy that a second local lookup hands out. It also
// fetches a resource's configuration record alone, returns the record
// already held and cancels an id's downloads.
//
// Made by shared pointer (owned by the instance and its batch loader).
// Callable from any thread; it takes no lock of its own. Queued jobs and
// task callbacks hold the loader weakly: once it is gone they call
// nothing. Callbacks run at once on the thread that delivers them; empty
// callbacks are never called, and what a callback throws is logged and
// goes no further. Work of the loader's own that throws completes the
// load with 10002 and the exception's text, unless it was answered.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "assetra/core/load_manager/assetra_load_callbacks.h"
#include "assetra/core/load_manager/assetra_load_mode.h"
#include "assetra/core/load_manager/assetra_res_load_task.h"

class AssetraAppInfo;
class AssetraBatchLoadContext;
class AssetraConfigFetchManager;
class AssetraConfigItem;
class AssetraError;
class AssetraLocalResManager;
class AssetraModel;
class AssetraParam;
class AssetraRemoteResManager;

class AssetraResLoader : public std::enable_shared_from_this<AssetraResLoader> {
 public:
  // Makes the loader's own task registry from the same four records.
  // Throws std::invalid_argument when any of them is missing.
  AssetraResLoader(std::shared_ptr<AssetraParam> param, std::shared_ptr<AssetraAppInfo> appInfo,
                   std::shared_ptr<AssetraLocalResManager> localResManager,
                   std::shared_ptr<AssetraConfigFetchManager> configFetchManager);
  virtual ~AssetraResLoader();
  AssetraResLoader(const AssetraResLoader&) = delete;
  AssetraResLoader& operator=(const AssetraResLoader&) = delete;

  // An empty id completes (false, 1009 "Invalid res id", no model) before
  // this returns. Otherwise the load is posted to the simple queue and this
  // returns at once; with no thread mediator left (the shared mediator
  // centre was released) it completes here with 10002 instead.
  // REQUIRES: owned by a shared pointer.
  virtual void loadResWithId(std::string resId, std::string taskId,
                             std::shared_ptr<AssetraBatchLoadContext> batchLoadContext,
                             AssetraLoadMode mode, AssetraLoadProgressCallback progressCallback,
                             AssetraLoadCompletionCallback completionCallback);
  // The configuration-only load, handed over on the caller's thread: no
  // progress; the model is the record the task fetched. An empty id
  // completes with 1009 before this returns.
  virtual void fetchResConfigWithId(std::string resId,
                                    AssetraLoadCompletionCallback completionCallback);
  // The record the configuration client already holds, or empty.
  std::shared_ptr<AssetraConfigItem> fetchedResConfigWithId(std::string resId);
  // True only when every cancel of the id's running downloads succeeded;
  // false when no task serves the id.
  bool cancelDownloadWithId(std::string resId);

 protected:
  // Through the main-thread road, which runs it at once here.
  void callProgressBlock(const AssetraLoadProgressCallback& progressCallback, float progress);
  // Always through the main-thread road, which runs it at once here.
  void callCompletionBlock(const AssetraLoadCompletionCallback& completionCallback, bool success,
                           std::shared_ptr<AssetraError> error,
                           std::shared_ptr<AssetraModel> model);

 private:
  struct LoadRequest;

  // The queued job of one load: the local answer, then the hand-over.
  void runLoadWithId(const LoadRequest& request);

  const std::shared_ptr<AssetraParam> param_;
  const std::shared_ptr<AssetraLocalResManager> localResManager_;
  const std::shared_ptr<AssetraRemoteResManager> remoteResManager_;
};
