// The process-wide entry object of the resource client. It owns the one
// parameter record of the process, through which every log line of the
// resource client travels (assetra_log.h), and keeps one Assetra instance
// per application identity until destorySDK.
//
// initSDK takes no lock: call it once, before other threads use the
// centre. The record and the initialised flag are read from any thread;
// the record is read and replaced atomically. The instance map is read
// and changed only under its mutex, which is never held while an
// instance is destroyed or a mediator centre is let go, so both calls may
// come from any thread, the library's own callbacks included.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "assetra/core/assetra.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/util/assetra_shared_slot.h"
#include "platform/export.h"

class AssetraParam;

class KA_EXPORT AssetraCenter {
 public:
  // The one centre of the process, made on first use. Empty only once the
  // process has begun to destroy its static objects.
  static std::shared_ptr<AssetraCenter> sharedInstance();

  AssetraCenter();
  // Lets go of the cached instances (without Destroy), then the record.
  ~AssetraCenter();
  AssetraCenter(const AssetraCenter&) = delete;
  AssetraCenter& operator=(const AssetraCenter&) = delete;

  // Stores the record (replacing an earlier one), builds its mediator
  // centre (starting the operation queues), hands it to the file
  // downloader and marks the centre initialised. An incomplete record is
  // only logged. Throws std::runtime_error after storing the record when
  // no key-value factory is injected; the flag then stays as it was. An
  // empty record changes nothing.
  void initSDK(std::shared_ptr<AssetraParam> param);
  bool isInitialized() const;
  // The stored record; empty before initSDK.
  std::shared_ptr<AssetraParam> param() const;

  // The one instance of the identity (application id, target, environment
  // and the record's storage suffix), made on the first request with the
  // current record; later requests get it with its first app info, whatever
  // their application key or extra parameter. Empty, with no log, before
  // initSDK, for an empty application id or environment, and while the
  // record has no mediator centre (after destorySDK or any instance's
  // Destroy, until the next initSDK). A cached instance whose work a
  // Destroy ended is destroyed and replaced by a new one. Throws what the
  // instance's constructor throws, caching nothing. Defaults: target 1 and
  // an empty extra parameter.
  std::shared_ptr<Assetra> assetraWithAppId(std::string appId, std::string appKey,
                                            std::string env);
  std::shared_ptr<Assetra> assetraWithAppId(std::string appId, std::string appKey,
                                            std::string env,
                                            std::shared_ptr<AssetraExtraParam> extraParam);
  std::shared_ptr<Assetra> assetraWithAppId(std::string appId, std::string appKey,
                                            std::string env, AssetraTarget target);
  std::shared_ptr<Assetra> assetraWithAppId(std::string appId, std::string appKey,
                                            std::string env, AssetraTarget target,
                                            std::shared_ptr<AssetraExtraParam> extraParam);
  // Destroys every cached instance and empties the cache; the record and
  // the initialised flag stay, without a mediator centre until the next
  // initSDK. With nothing cached it does nothing.
  void destorySDK();

 private:
  int samplingWithAppInfo(std::shared_ptr<AssetraAppInfo> appInfo);

  // Declared before the instances, so destroyed after them.
  AssetraSharedSlot<AssetraParam> param_;
  std::atomic<bool> initialized_{false};
  std::unordered_map<std::string, std::shared_ptr<Assetra>> instances_;
  std::mutex instancesMutex_;
};
