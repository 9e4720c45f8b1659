// The two operation tables of the configuration client's service layer:
// IKonfaService, the exported interface a host drives (KonfaService
// implements it), and IKonfaAPI, the manager's reads and pulls that the
// facade forwards to. Pure interfaces; implementations say how they lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "konfa/core/konfa_interfaces.h"
#include "konfa/core/konfa_types.h"
#include "platform/export.h"

namespace konfa {

using KonfaParams = std::map<std::string, std::string>;
using KonfaDataList = std::vector<std::shared_ptr<KonfaData>>;
// Result code, a second integer (always 0) and the items of the pull.
using KonfaPullCallback = std::function<void(int, int, KonfaDataList)>;

// The C layer calls these methods on a KonfaService and hands their bool results to the host
// unchanged. Such a result is the immediate answer; codes and data of asynchronous work go to the
// callback.
class KA_EXPORT IKonfaService {
 public:
  // Written out because declaring the copy constructor stops the compiler from supplying a default
  // one.
  IKonfaService() = default;
  IKonfaService(const IKonfaService&) = default;
  IKonfaService& operator=(const IKonfaService&) = default;
  virtual ~IKonfaService();

  // The C layer fills only the injector's log member and leaves the rest at its defaults.
  virtual bool Init(const std::string& db_root_path, const KonfaConfig& config,
                    DependencyInjector injector) = 0;
  virtual void Destroy() = 0;
  virtual bool GetKonfaDataByKey(const std::string& key, KonfaDataCallback callback) = 0;
  virtual std::shared_ptr<KonfaData> SyncGetKonfaDataByKey(const std::string& key) = 0;
  virtual bool RemoveKonfaDataByKey(const std::string& key) = 0;
  virtual void clearAllCache() = 0;
  virtual bool GetKonfaAllDataMap(KonfaDataMapCallback callback) = 0;
  virtual KonfaDataMap SyncGetKonfaAllDataMap() = 0;
  // The callback may be empty: the C layer passes an empty one when the host gave none. It has to
  // be tested before use, since calling an empty std::function throws std::bad_function_call.
  virtual bool RequestFullRemoteData(KonfaParams params, KonfaPullCallback callback) = 0;
  virtual bool RequestBatchRemoteDataByScene(int64_t scene_id, KonfaParams params,
                                             KonfaPullCallback callback) = 0;
  // The list can be empty, for instance when the host's JSON text was malformed.
  virtual bool RequestBatchRemoteDataByScenes(std::vector<int64_t> scene_ids, KonfaParams params,
                                              KonfaPullCallback callback) = 0;
  virtual bool RequestSingleRemoteDataByKey(const std::string& key, KonfaParams params,
                                            KonfaPullCallback callback) = 0;
  virtual bool RequestRemoteDataByKeys(const std::vector<std::string>& keys, KonfaParams params,
                                       KonfaPullCallback callback) = 0;
  virtual void AddDataChangeListener(std::shared_ptr<IDataChangeListener> listener) = 0;
  virtual void RemoveDataChangeListener(std::shared_ptr<IDataChangeListener> listener) = 0;
  virtual void AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) = 0;
  virtual void RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) = 0;
  virtual bool SwitchUserId(const std::string& user_id, KonfaSwitchCallback callback) = 0;
  virtual bool SwitchDeviceId(const std::string& device_id, KonfaSwitchCallback callback) = 0;
  virtual bool SwitchEnvironment(const std::string& environment, KonfaSwitchCallback callback) = 0;
  // The value may be a number that no enumerator names, because the C layer casts the host's int
  // as it comes.
  virtual bool SwitchHostEnvironment(const KNHostEnvironment& host_environment,
                                     KonfaSwitchCallback callback) = 0;
  virtual void SetZelBizSettings(KonfaZelBizSettings settings) = 0;
  virtual void SetUpdateInterval(int seconds) = 0;
  // Returns a string by value, so the C layer takes its text from KonfaSDKVersion() instead: a
  // pointer into this temporary would dangle once the call ended.
  virtual std::string GetSDKVersion() = 0;
};

// Full-pull triggers: what started the pull.
enum KonfaPullTrigger : int {
  // These codes are not the start flags of KNConfig: the periodic pull is flag 2 but trigger 1,
  // and the network monitor is flag 8 while a regained network is trigger 2.
  kTriggerStartFlag = 0,
  kTriggerPeriodic = 1,
  kTriggerNetworkRegained = 2,
  kTriggerHost = 4,
};

// Pulls return void here, where the service's pulls return bool, so a refusal cannot travel back
// as a return value.
class IKonfaAPI {
 public:
  virtual ~IKonfaAPI() = default;

  // Empty when absent.
  virtual std::shared_ptr<KonfaData> GetKonfaDataByKey(const std::string& key) = 0;
  virtual void GetKonfaDataByKey(const std::string& key, KonfaDataCallback callback) = 0;
  virtual bool RemoveKonfaDataByKey(const std::string& key) = 0;
  virtual bool GetKonfaAllDataMap(KonfaDataMapCallback callback) = 0;
  virtual KonfaDataMap SyncGetKonfaAllDataMap() = 0;
  // A host pull: trigger 4.
  virtual void RequestFullRemoteData(KonfaParams params, KonfaPullCallback callback) = 0;
  // Takes a plain int, to which KonfaPullTrigger converts implicitly, so kTriggerPeriodic arrives
  // as 1.
  virtual void RequestFullRemoteData(int trigger, KonfaParams params,
                                     KonfaPullCallback callback) = 0;
  virtual void RequestBatchRemoteDataByScene(std::vector<int64_t> scene_ids, KonfaParams params,
                                             KonfaPullCallback callback) = 0;
  virtual void RequestRemoteDataByKeys(std::vector<std::string> keys, KonfaParams params,
                                       KonfaPullCallback callback) = 0;
  virtual void clearAllCache() = 0;
};

}  // namespace konfa
