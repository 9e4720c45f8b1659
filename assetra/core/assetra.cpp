/*
 * Implements a client that builds six collaborators once and then forwards each operation to one
 * or two of them. Public loads and queries differ mainly in the load mode they choose, and they
 * meet in a few shared private methods that read a slot, check it and pass the arguments on. The
 * slots are the only state kept here, and they are read and swapped one at a time rather than as a
 * group, so an operation checks the slots it needs itself. Construction runs from the
 * configuration client and local resources up to the loaders, and Destroy empties the slots before
 * it ends any work.
 */
#include "assetra/core/assetra.h"

#include <utility>

#include "assetra/core/assetra_fetch_completion.h"
#include "assetra/core/config_fetch/assetra_config_fetch_manager.h"
#include "assetra/core/load_manager/assetra_res_batch_loader.h"
#include "assetra/core/load_manager/assetra_res_loader.h"
#include "assetra/core/load_manager/assetra_scene_res_loader.h"
#include "assetra/core/local/assetra_local_res_manager.h"
#include "assetra/core/local/assetra_local_res_status_checker.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"

namespace {

constexpr int kSampling = 30;

}  // namespace

// Order matters here, because each collaborator takes earlier ones as constructor arguments: the
// batch loader needs the single loader, and the scene loader needs the batch loader. If one of the
// constructors throws, the slots filled so far are released as members, but neither ~Assetra nor
// Destroy runs.
Assetra::Assetra(std::shared_ptr<AssetraParam> param, std::shared_ptr<AssetraAppInfo> appInfo)
    : param_(param), appInfo_(appInfo) {
  // Kept in a local as well as in the slot, so the later collaborators are wired to this very
  // object without loading the slot again.
  auto configFetchManager = std::make_shared<AssetraConfigFetchManager>(param, appInfo);
  configFetchManager_.store(configFetchManager);
  auto localResManager = std::make_shared<AssetraLocalResManager>(param, appInfo);
  localResManager_.store(localResManager);
  // The client is started before any loader exists, so the loaders and the status checker are
  // handed one that has already been started.
  configFetchManager->start();
  auto resLoader =
      std::make_shared<AssetraResLoader>(param, appInfo, localResManager, configFetchManager);
  resLoader_.store(resLoader);
  auto batchLoader = std::make_shared<AssetraResBatchLoader>(param, resLoader);
  batchLoader_.store(batchLoader);
  sceneResLoader_.store(
      std::make_shared<AssetraSceneResLoader>(param, appInfo, configFetchManager, batchLoader));
  statusChecker_.store(std::make_shared<AssetraLocalResStatusChecker>(
      param, appInfo, localResManager, configFetchManager));
  // Makes the local manager itself a listener of the configuration client. This link is separate
  // from the listeners callers add, and removeResRefreshListener only touches it if it is given
  // this same object.
  configFetchManager->addResRefreshListener(localResManager);
}

// Each slot is read on its own, so a copy taken while another thread runs Destroy on the source
// can be partly filled. For example, it may read resLoader_ after it was emptied but
// statusChecker_ before: loads on the copy then do nothing while status queries still reach the
// checker.
Assetra::Assetra(const Assetra& other)
    : param_(other.param_.load()),
      appInfo_(other.appInfo_.load()),
      configFetchManager_(other.configFetchManager_.load()),
      resLoader_(other.resLoader_.load()),
      batchLoader_(other.batchLoader_.load()),
      sceneResLoader_(other.sceneResLoader_.load()),
      localResManager_(other.localResManager_.load()),
      statusChecker_(other.statusChecker_.load()) {}

// Exchanging with null empties each source slot as it is taken over. Being noexcept matters to
// containers: std::vector moves its elements on growth only if that cannot throw, and otherwise
// copies them when it can.
Assetra::Assetra(Assetra&& other) noexcept
    : param_(other.param_.exchange(nullptr)),
      appInfo_(other.appInfo_.exchange(nullptr)),
      configFetchManager_(other.configFetchManager_.exchange(nullptr)),
      resLoader_(other.resLoader_.exchange(nullptr)),
      batchLoader_(other.batchLoader_.exchange(nullptr)),
      sceneResLoader_(other.sceneResLoader_.exchange(nullptr)),
      localResManager_(other.localResManager_.exchange(nullptr)),
      statusChecker_(other.statusChecker_.exchange(nullptr)) {}

// The collaborators held before are only let go of, not destroyed as by Destroy: the configuration
// client is not stopped from here and the mediator centre stays in its record. Call Destroy first
// if their work has to end.
Assetra& Assetra::operator=(const Assetra& other) {
  if (this == &other) return *this;
  param_.store(other.param_.load());
  appInfo_.store(other.appInfo_.load());
  configFetchManager_.store(other.configFetchManager_.load());
  resLoader_.store(other.resLoader_.load());
  batchLoader_.store(other.batchLoader_.load());
  sceneResLoader_.store(other.sceneResLoader_.load());
  localResManager_.store(other.localResManager_.load());
  statusChecker_.store(other.statusChecker_.load());
  return *this;
}

Assetra& Assetra::operator=(Assetra&& other) noexcept {
  // A self-move without this check would put every pointer back, but between the exchange and the
  // store an operation on another thread could find the slot empty and drop its callbacks.
  if (this == &other) return *this;
  param_.store(other.param_.exchange(nullptr));
  appInfo_.store(other.appInfo_.exchange(nullptr));
  configFetchManager_.store(other.configFetchManager_.exchange(nullptr));
  resLoader_.store(other.resLoader_.exchange(nullptr));
  batchLoader_.store(other.batchLoader_.exchange(nullptr));
  sceneResLoader_.store(other.sceneResLoader_.exchange(nullptr));
  localResManager_.store(other.localResManager_.exchange(nullptr));
  statusChecker_.store(other.statusChecker_.exchange(nullptr));
  return *this;
}

Assetra::~Assetra() = default;

void Assetra::loadWithId(std::string resId, AssetraLoadProgressCallback progressCallback,
                         AssetraLoadCompletionCallback completionCallback) {
  // The empty task id goes with every mode used here except Task; only the calls for a specific
  // task supply one.
  loadWithMode(std::move(resId), "", AssetraLoadMode::Lock, std::move(progressCallback),
               std::move(completionCallback));
}

void Assetra::loadLatestWithId(std::string resId, AssetraLoadProgressCallback progressCallback,
                               AssetraLoadCompletionCallback completionCallback) {
  loadWithMode(std::move(resId), "", AssetraLoadMode::Update, std::move(progressCallback),
               std::move(completionCallback));
}

void Assetra::loadRealtimeLatestWithId(std::string resId,
                                       AssetraLoadProgressCallback progressCallback,
                                       AssetraLoadCompletionCallback completionCallback) {
  loadWithMode(std::move(resId), "", AssetraLoadMode::RealTimeUpdate, std::move(progressCallback),
               std::move(completionCallback));
}

void Assetra::loadSpecificWithResId(std::string resId, std::string taskId,
                                    AssetraLoadProgressCallback progressCallback,
                                    AssetraLoadCompletionCallback completionCallback) {
  // Neither id is checked on this path, so the loader receives an empty resource or task id just
  // as the caller passed it.
  loadWithMode(std::move(resId), std::move(taskId), AssetraLoadMode::Task,
               std::move(progressCallback), std::move(completionCallback));
}

void Assetra::preloadLatestWithId(std::string resId, AssetraLoadProgressCallback progressCallback,
                                  AssetraLoadCompletionCallback completionCallback) {
  loadWithMode(std::move(resId), "", AssetraLoadMode::Preload, std::move(progressCallback),
               std::move(completionCallback));
}

// Common end of the five single-resource loads. Ids and callbacks are taken by value and moved at
// each step, so they travel from the public method to the loader without being copied again.
void Assetra::loadWithMode(std::string resId, std::string taskId, AssetraLoadMode mode,
                           AssetraLoadProgressCallback progressCallback,
                           AssetraLoadCompletionCallback completionCallback) {
  // The local pointer keeps the loader alive until the call returns, even if Destroy empties the
  // slot in the meantime. Reading the slot a second time after the check could yield null.
  const std::shared_ptr<AssetraResLoader> resLoader = resLoader_.load();
  if (!resLoader) return;
  resLoader->loadResWithId(std::move(resId), std::move(taskId), nullptr, mode,
                           std::move(progressCallback), std::move(completionCallback));
}

// Uses the single loader, as the loads do, but does not hand it the caller's completion directly:
// assetraFetchCompletion wraps it first, and the loader calls the wrapper.
void Assetra::fetchResConfigWithId(std::string resId,
                                   AssetraLoadCompletionCallback completionCallback) {
  const std::shared_ptr<AssetraResLoader> resLoader = resLoader_.load();
  if (!resLoader) return;
  resLoader->fetchResConfigWithId(std::move(resId),
                                  assetraFetchCompletion(std::move(completionCallback)));
}

std::shared_ptr<AssetraModel> Assetra::fetchedResConfigWithId(std::string resId) {
  const std::shared_ptr<AssetraResLoader> resLoader = resLoader_.load();
  // A null result has two readings, no record held or no loader left, and the caller cannot tell
  // them apart.
  if (!resLoader) return nullptr;
  return resLoader->fetchedResConfigWithId(std::move(resId));
}

bool Assetra::cancelDownloadWithId(std::string resId) {
  const std::shared_ptr<AssetraResLoader> resLoader = resLoader_.load();
  // The && tests the loader before using it, so a destroyed instance answers false, the same as a
  // download that was not cancelled.
  return resLoader && resLoader->cancelDownloadWithId(std::move(resId));
}

void Assetra::batchLoadWithIds(std::vector<std::string> resIds,
                               AssetraBatchLoadProgressCallback progressCallback,
                               AssetraBatchLoadCompletionCallback completionCallback) {
  batchLoadWithMode(std::move(resIds), AssetraLoadMode::Lock, std::move(progressCallback),
                    std::move(completionCallback));
}

void Assetra::batchLoadLatestWithIds(std::vector<std::string> resIds,
                                     AssetraBatchLoadProgressCallback progressCallback,
                                     AssetraBatchLoadCompletionCallback completionCallback) {
  batchLoadWithMode(std::move(resIds), AssetraLoadMode::Update, std::move(progressCallback),
                    std::move(completionCallback));
}

void Assetra::prebatchLoadLatestWithIds(std::vector<std::string> resIds,
                                        AssetraBatchLoadProgressCallback progressCallback,
                                        AssetraBatchLoadCompletionCallback completionCallback) {
  batchLoadWithMode(std::move(resIds), AssetraLoadMode::Preload, std::move(progressCallback),
                    std::move(completionCallback));
}

// Common end of the three batches that take an id list; duplicates in the list are passed on as
// they are. Because a batch by id blocks, the local pointer holds the batch loader for the whole
// batch. If Destroy runs meanwhile, this thread may drop the last hold when it returns.
void Assetra::batchLoadWithMode(std::vector<std::string> resIds, AssetraLoadMode mode,
                                AssetraBatchLoadProgressCallback progressCallback,
                                AssetraBatchLoadCompletionCallback completionCallback) {
  const std::shared_ptr<AssetraResBatchLoader> batchLoader = batchLoader_.load();
  if (!batchLoader) return;
  batchLoader->batchLoadWithIds(std::move(resIds), mode, std::move(progressCallback),
                                std::move(completionCallback));
}

// No mode is passed, since the map itself asks for specific tasks. Being a map, it can name only
// one task id per resource: a second entry for the same id cannot exist, unlike in the id lists.
void Assetra::batchLoadSpecificWithResAndTaskIdMap(
    std::map<std::string, std::string> resAndTaskIds,
    AssetraBatchLoadProgressCallback progressCallback,
    AssetraBatchLoadCompletionCallback completionCallback) {
  const std::shared_ptr<AssetraResBatchLoader> batchLoader = batchLoader_.load();
  if (!batchLoader) return;
  batchLoader->batchLoadSpecificWithResAndTaskIdMap(
      std::move(resAndTaskIds), std::move(progressCallback), std::move(completionCallback));
}

void Assetra::batchLoadWithSceneId(std::string sceneId,
                                   AssetraBatchLoadProgressCallback progressCallback,
                                   AssetraBatchLoadCompletionCallback completionCallback) {
  sceneLoadWithMode(std::move(sceneId), AssetraLoadMode::Lock, std::move(progressCallback),
                    std::move(completionCallback));
}

void Assetra::batchLoadLatestWithSceneId(std::string sceneId,
                                         AssetraBatchLoadProgressCallback progressCallback,
                                         AssetraBatchLoadCompletionCallback completionCallback) {
  sceneLoadWithMode(std::move(sceneId), AssetraLoadMode::Update, std::move(progressCallback),
                    std::move(completionCallback));
}

// The local pointer covers only the start of the load. A scene load continues after this call
// returns, so its later work cannot count on this hold to keep the scene loader alive.
void Assetra::sceneLoadWithMode(std::string sceneId, AssetraLoadMode mode,
                                AssetraBatchLoadProgressCallback progressCallback,
                                AssetraBatchLoadCompletionCallback completionCallback) {
  const std::shared_ptr<AssetraSceneResLoader> sceneResLoader = sceneResLoader_.load();
  if (!sceneResLoader) return;
  sceneResLoader->batchLoadWithSceneId(std::move(sceneId), mode, std::move(progressCallback),
                                       std::move(completionCallback));
}

// Goes to the batch loader and passes the completion on unwrapped, unlike fetchResConfigWithId,
// which adapts it first.
void Assetra::batchFetchResConfigWithIds(std::vector<std::string> resIds,
                                         AssetraBatchLoadCompletionCallback completionCallback) {
  const std::shared_ptr<AssetraResBatchLoader> batchLoader = batchLoader_.load();
  if (!batchLoader) return;
  batchLoader->batchFetchResConfigWithIds(std::move(resIds), std::move(completionCallback));
}

std::shared_ptr<AssetraModel> Assetra::resWithId(std::string resId) {
  // Validation is on unless a caller turns it off. This call goes to the two-argument overload,
  // which adds Lock mode and an empty task id, and ends in localResWithId; the latest and specific
  // families chain the same way with Update and Task.
  return resWithId(std::move(resId), true);
}

std::shared_ptr<AssetraModel> Assetra::resWithId(std::string resId, bool needValidate) {
  return localResWithId(std::move(resId), "", AssetraLoadMode::Lock, needValidate, nullptr);
}

std::shared_ptr<AssetraModel> Assetra::resWithId(std::string resId, bool needValidate,
                                                 std::error_code* error) {
  return localResWithId(std::move(resId), "", AssetraLoadMode::Lock, needValidate, error);
}

std::shared_ptr<AssetraModel> Assetra::latestResWithId(std::string resId) {
  return latestResWithId(std::move(resId), true);
}

std::shared_ptr<AssetraModel> Assetra::latestResWithId(std::string resId, bool needValidate) {
  return localResWithId(std::move(resId), "", AssetraLoadMode::Update, needValidate, nullptr);
}

std::shared_ptr<AssetraModel> Assetra::specificResWithResId(std::string resId,
                                                            std::string taskId) {
  return specificResWithResId(std::move(resId), std::move(taskId), true);
}

std::shared_ptr<AssetraModel> Assetra::specificResWithResId(std::string resId, std::string taskId,
                                                            bool needValidate) {
  return localResWithId(std::move(resId), std::move(taskId), AssetraLoadMode::Task, needValidate,
                        nullptr);
}

// Common end of the local queries. It answers on the calling thread through its return value, and
// an empty pointer covers an empty id, a destroyed instance and no matching copy alike. With Lock
// mode the query is not read-only, since it locks what it returns; unlockWithId is the
// counterpart.
std::shared_ptr<AssetraModel> Assetra::localResWithId(std::string resId, std::string taskId,
                                                      AssetraLoadMode mode, bool needValidate,
                                                      std::error_code* /*error*/) {
  // Only the resource id is turned down when empty. The task id must be let through empty, because
  // the Lock and Update queries always pass it that way.
  if (resId.empty()) return nullptr;
  const std::shared_ptr<AssetraLocalResManager> localResManager = localResManager_.load();
  if (!localResManager) return nullptr;
  return localResManager->localResWithId(std::move(resId), std::move(taskId), mode, needValidate);
}

AssetraLocalResStatus Assetra::resStatusWithId(std::string resId) {
  const std::shared_ptr<AssetraLocalResStatusChecker> statusChecker = statusChecker_.load();
  // A destroyed instance gives the same answer as a resource that is not ready, so a caller
  // polling for readiness needs its own way out.
  if (!statusChecker) return AssetraLocalResStatusNotReady;
  return statusChecker->resStatusWithId(std::move(resId));
}

bool Assetra::isValidResFileWithModel(std::shared_ptr<AssetraModel> model) {
  const std::shared_ptr<AssetraLocalResManager> localResManager = localResManager_.load();
  // Evaluated left to right: the model is tested before it is moved into the call, so the manager
  // is never asked about a null one.
  return localResManager && model && localResManager->isValidResFileWithModel(std::move(model));
}

void Assetra::deleteWithId(std::string resId) {
  // The pointer declared in the condition lives until the end of the if, which holds the manager
  // for the whole deletion.
  if (const auto localResManager = localResManager_.load()) {
    localResManager->deleteWithId(std::move(resId));
  }
}

void Assetra::deleteWithModel(std::shared_ptr<AssetraModel> model) {
  const std::shared_ptr<AssetraLocalResManager> localResManager = localResManager_.load();
  if (localResManager && model) localResManager->deleteWithModel(std::move(model));
}

void Assetra::deleteAll() {
  const std::shared_ptr<AssetraLocalResManager> localResManager = localResManager_.load();
  // The configuration client is only a condition here and is not used or held for the deletion.
  // Destroy empties its slot before the local manager's, so a deleteAll racing it can still find
  // the manager, miss the client and delete nothing.
  if (localResManager && configFetchManager_.load()) localResManager->deleteAll();
}

void Assetra::unlockWithId(std::string resId) {
  if (const auto localResManager = localResManager_.load()) {
    localResManager->unLockWithId(std::move(resId));
  }
}

void Assetra::addResRefreshListener(std::shared_ptr<AssetraResRefreshListener> listener) {
  const std::shared_ptr<AssetraLocalResManager> localResManager = localResManager_.load();
  const std::shared_ptr<AssetraConfigFetchManager> configFetchManager = configFetchManager_.load();
  // Both managers or neither: with only one of them, the listener would hear just part of the
  // events.
  if (!localResManager || !configFetchManager) return;
  // The listener is copied here and moved in the next call; the other way round, this call would
  // get an empty pointer.
  localResManager->addResRefreshListener(listener);
  configFetchManager->addResRefreshListener(std::move(listener));
}

// Undoes addResRefreshListener on both managers. It does nothing once the slots are empty, so a
// listener that has to be taken off must be removed before Destroy.
void Assetra::removeResRefreshListener(std::shared_ptr<AssetraResRefreshListener> listener) {
  const std::shared_ptr<AssetraLocalResManager> localResManager = localResManager_.load();
  const std::shared_ptr<AssetraConfigFetchManager> configFetchManager = configFetchManager_.load();
  if (!localResManager || !configFetchManager) return;
  localResManager->removeResRefreshListener(listener);
  configFetchManager->removeResRefreshListener(std::move(listener));
}

Assetra::ConfigMap Assetra::allAssetraConfigDict() {
  const std::shared_ptr<AssetraConfigFetchManager> configFetchManager = configFetchManager_.load();
  // The empty map stands for a destroyed instance as well as for a client without usable records.
  if (!configFetchManager) return {};
  return configFetchManager->allConfigItems();
}

// The value comes before the key. Both are strings, so swapped arguments would compile without a
// warning.
void Assetra::setCustomPropertyValue(std::string value, std::string key) {
  if (const auto configFetchManager = configFetchManager_.load()) {
    configFetchManager->setCustomPropertyValue(std::move(value), std::move(key));
  }
}

void Assetra::switchDeviceId(std::string deviceId, std::function<void(int)> completion) {
  if (const auto configFetchManager = configFetchManager_.load()) {
    configFetchManager->switchDeviceId(std::move(deviceId), std::move(completion));
  }
}

void Assetra::updateAllConfigsWithCompleted(std::function<void(ModelMap)> completion) {
  if (const auto configFetchManager = configFetchManager_.load()) {
    configFetchManager->updateAllConfigsWithCompleted(std::move(completion));
  }
}

// Unlike updateAllConfigsWithCompleted, this completion also receives an error object. The keys
// are borrowed by reference and must stay unchanged until this call returns.
void Assetra::updateConfigWithKeys(
    const std::vector<std::string>& keys,
    std::function<void(ModelMap, std::shared_ptr<AssetraError>)> completion) {
  if (const auto configFetchManager = configFetchManager_.load()) {
    configFetchManager->updateConfigWithKeys(keys, std::move(completion));
  }
}

// Works in three steps: empty every slot, end the shared work, then drop the local holds. On a
// second call all the pointers are null and nothing happens. Destroy on a copy differs: it finds
// the mediator centre already gone but still holds the same configuration client, so stop() can be
// called on that client more than once.
void Assetra::Destroy() {
  // Taken out first, so an operation racing this one either holds its own
  // copy or finds the member empty; two Destroy calls release each once.
  std::shared_ptr<AssetraParam> param = param_.exchange(nullptr);
  std::shared_ptr<AssetraAppInfo> appInfo = appInfo_.exchange(nullptr);
  std::shared_ptr<AssetraConfigFetchManager> configFetchManager =
      configFetchManager_.exchange(nullptr);
  std::shared_ptr<AssetraLocalResManager> localResManager = localResManager_.exchange(nullptr);
  std::shared_ptr<AssetraResLoader> resLoader = resLoader_.exchange(nullptr);
  std::shared_ptr<AssetraResBatchLoader> batchLoader = batchLoader_.exchange(nullptr);
  std::shared_ptr<AssetraSceneResLoader> sceneResLoader = sceneResLoader_.exchange(nullptr);
  std::shared_ptr<AssetraLocalResStatusChecker> statusChecker = statusChecker_.exchange(nullptr);

  // Shared by every instance of the record: this ends all their work.
  if (param) param->mediatorCenter.exchange(nullptr).reset();
  // The configuration client goes now, even while a load still holds the
  // fetch manager.
  if (configFetchManager) configFetchManager->stop();

  // Explicit resets fix the release order; left to scope exit, the locals would go in reverse,
  // status checker first. Each reset drops only this hold, so a collaborator that others received
  // at construction, or that a running operation has loaded, may live on.
  param.reset();
  appInfo.reset();
  configFetchManager.reset();
  localResManager.reset();
  resLoader.reset();
  batchLoader.reset();
  sceneResLoader.reset();
  statusChecker.reset();
}

// AssetraCenter asks this before reusing a cached instance, and on false builds a new one and
// destroys this one. Take A and B built from one record: A.Destroy() takes the centre out of that
// record, so B answers false although its own slots are still filled. The answer holds only for
// that moment, as another thread may run Destroy right after.
bool Assetra::hasWorkingRecord() const {
  const std::shared_ptr<AssetraParam> param = param_.load();
  return param && param->mediatorCenter.load();
}

// Reads no slot, so the answer is the same before and after Destroy.
int Assetra::sampling() { return kSampling; }
