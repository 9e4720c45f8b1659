#include "assetra/core/assetra_center.h"

#include <utility>

#include "assetra/core/assetra_log.h"
#include "assetra/core/download/assetra_file_downloader.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/util/assetra_process_singleton.h"

std::shared_ptr<AssetraCenter> AssetraCenter::sharedInstance() {
  static AssetraProcessSingleton<AssetraCenter> holder;
  return holder.get();
}

AssetraCenter::AssetraCenter() = default;

AssetraCenter::~AssetraCenter() = default;

void AssetraCenter::initSDK(std::shared_ptr<AssetraParam> param) {
  // An empty record would leave the centre marked initialised with nothing
  // to build instances from.
  if (!param) return;
  param_.store(param);
  const std::shared_ptr<AssetraError> invalid = param->checkValid();
  // Throws, after the record was stored, when no key-value factory is injected.
  param->initMediatorCenter();
  if (invalid) {
    ASSETRA_LOG(3, "AssetraCenter::initSDK",
                "initSDK with an incomplete record: " + invalid->localizedDescription());
  }
  if (const auto downloader = AssetraFileDownloader::sharedInstance()) downloader->setParam(param);
  initialized_.exchange(true);
}

bool AssetraCenter::isInitialized() const { return initialized_.load(); }

std::shared_ptr<AssetraParam> AssetraCenter::param() const { return param_.load(); }

std::shared_ptr<Assetra> AssetraCenter::assetraWithAppId(std::string appId, std::string appKey,
                                                         std::string env) {
  return assetraWithAppId(std::move(appId), std::move(appKey), std::move(env),
                          std::make_shared<AssetraExtraParam>());
}

std::shared_ptr<Assetra> AssetraCenter::assetraWithAppId(
    std::string appId, std::string appKey, std::string env,
    std::shared_ptr<AssetraExtraParam> extraParam) {
  return assetraWithAppId(std::move(appId), std::move(appKey), std::move(env), AssetraTargetApp,
                          std::move(extraParam));
}

std::shared_ptr<Assetra> AssetraCenter::assetraWithAppId(std::string appId, std::string appKey,
                                                         std::string env, AssetraTarget target) {
  return assetraWithAppId(std::move(appId), std::move(appKey), std::move(env), target,
                          std::make_shared<AssetraExtraParam>());
}

std::shared_ptr<Assetra> AssetraCenter::assetraWithAppId(
    std::string appId, std::string appKey, std::string env, AssetraTarget target,
    std::shared_ptr<AssetraExtraParam> extraParam) {
  const std::shared_ptr<AssetraParam> param = param_.load();
  if (!param || appId.empty() || env.empty()) return nullptr;
  auto appInfo = std::make_shared<AssetraAppInfo>(std::move(appId), std::move(appKey), target,
                                                  std::move(env), param->storageIdSuffix,
                                                  std::move(extraParam));
  const std::string key = appInfo->identifier();

  // Declared before the lock, so they go after it is released: the last
  // hold of a mediator centre joins its queues, and an instance left
  // unused stops its configuration client, which waits for that client's
  // callbacks, and those may ask for an instance.
  std::shared_ptr<AssetraMediatorCenter> mediators;
  std::shared_ptr<AssetraMediatorCenter> current;
  std::shared_ptr<Assetra> instance;
  std::shared_ptr<Assetra> stale;
  std::unique_lock<std::mutex> lock(instancesMutex_);
  // Without a mediator centre an instance could not be built, and one
  // built from a dying centre would be handed out dead.
  mediators = param->mediatorCenter.load();
  if (!mediators) return nullptr;
  const auto cached = instances_.find(key);
  if (cached != instances_.end() && cached->second) {
    if (cached->second->hasWorkingRecord()) return cached->second;
    // A Destroy ended its record's work: a new instance serves the
    // identity, and the dead one is destroyed once the lock is released.
    stale = cached->second;
  }
  const auto centreStayed = [&] {
    current = param->mediatorCenter.load();
    return current == mediators;
  };
  try {
    instance = std::make_shared<Assetra>(param, appInfo);
  } catch (...) {
    // A Destroy on another thread took the mediator centre away while the
    // instance was built: the request answers as after it.
    if (!centreStayed()) return nullptr;
    throw;
  }
  if (!centreStayed()) return nullptr;
  instances_[key] = instance;
  lock.unlock();
  if (stale) stale->Destroy();
  return instance;
}

void AssetraCenter::destorySDK() {
  std::unordered_map<std::string, std::shared_ptr<Assetra>> instances;
  std::shared_ptr<AssetraMediatorCenter> mediators;
  {
    std::lock_guard<std::mutex> lock(instancesMutex_);
    if (instances_.empty()) return;
    instances.swap(instances_);
    // Taken out under the same hold, so no request caches an instance on
    // a centre that the first Destroy below would end.
    if (const std::shared_ptr<AssetraParam> param = param_.load()) {
      mediators = param->mediatorCenter.exchange(nullptr);
    }
  }
  // Stops and joins the operation queues, unless a worker still holds them.
  mediators.reset();
  for (auto& entry : instances) {
    if (entry.second) entry.second->Destroy();
  }
}

int AssetraCenter::samplingWithAppInfo(std::shared_ptr<AssetraAppInfo> /*appInfo*/) { return 0; }
