// Everything the configuration client meets outside its core comes in
// through these abstract classes: its log, its network, its listeners and
// the core itself (IKonfa), plus the record that injects them.
//
// Threads: ILog and INetwork are called from any thread at once; listeners
// run on the thread that applied a pull answer (a network thread), or for
// OnLocalDataInitComplete on the thread that initialises or registers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "konfa/core/konfa_types.h"
#include "konfa/core/kv_storage_protocol.h"
#include "platform/export.h"

namespace konfa {

// Outcome of a failed network request.
class KA_EXPORT NetworkResult {
 public:
  NetworkResult();
  NetworkResult(int32_t code, std::string message);
  NetworkResult(const NetworkResult&);
  NetworkResult(NetworkResult&&) noexcept;
  NetworkResult& operator=(const NetworkResult&);
  NetworkResult& operator=(NetworkResult&&) noexcept;
  ~NetworkResult();

  int32_t code = 0;
  std::string message;
};

// Levels 0 TRACE, 1 DEBUG, 2 INFO, 3 WARN, 4 ERROR. The log routing calls
// Log, LevelLog and RawLog, in that order, for every line that passes.
class KA_EXPORT ILog {
 public:
  ILog() = default;
  ILog(const ILog&) {}
  ILog& operator=(const ILog&) { return *this; }
  virtual ~ILog();

  virtual void Log(const std::string& line) = 0;
  virtual void LevelLog(int level, const std::string& line) = 0;
  virtual void RawLog(int level, const std::string& file, int line, const std::string& function,
                      const std::string& message) = 0;
  // Lowest level written; lower levels are dropped before formatting.
  virtual int GetLogLevel() = 0;
};

// Answer of one network request. When a request ends and its callback is
// still alive, exactly one of the two is called, on any thread.
class KA_EXPORT INetworkCallback {
 public:
  INetworkCallback() = default;
  INetworkCallback(const INetworkCallback&) {}
  INetworkCallback& operator=(const INetworkCallback&) { return *this; }
  virtual ~INetworkCallback();

  // key: the request key given to Request, unchanged (empty for a report).
  virtual void OnSuccess(std::string response, std::string key) = 0;
  virtual void OnFail(NetworkResult result) = 0;
};

// Asynchronous transport to the configuration service. Request returns at
// once; a cancelled request may end without any callback.
class KA_EXPORT INetwork {
 public:
  INetwork() = default;
  INetwork(const INetwork&) {}
  INetwork& operator=(const INetwork&) { return *this; }
  virtual ~INetwork();

  virtual void Request(KNHostEnvironment host_environment, int kind,
                       const std::map<std::string, std::string>& headers,
                       const std::map<std::string, std::string>& extra, const std::string& payload,
                       const std::string& key, std::weak_ptr<INetworkCallback> callback) = 0;
  virtual void ReportRequest(KNHostEnvironment host_environment, int kind,
                             const std::map<std::string, std::string>& headers,
                             const std::map<std::string, std::string>& extra,
                             const std::string& payload,
                             std::weak_ptr<INetworkCallback> callback) = 0;
  virtual std::string GetBaseUrl(KNHostEnvironment host_environment) = 0;
  virtual void CancelRequest() = 0;
};

// Told of item changes, outside the data manager's locks. Keys and items
// are copies the listener may keep.
class IDataChangeListener {
 public:
  virtual ~IDataChangeListener() = default;

  virtual void OnDataAdd(std::string key, KonfaData data) = 0;
  virtual void OnDataChange(std::string key, KonfaData old_data, KonfaData new_data) = 0;
  virtual void OnDataDelete(std::string key) = 0;
  virtual void OnBizDataUpdate(const std::string& biz_data) = 0;
  virtual void OnAllDataUpdated() = 0;
};

// Told once the stored items are loaded: 0, or the failure's code.
class ILocalDataInitListener {
 public:
  virtual ~ILocalDataInitListener() = default;

  virtual void OnLocalDataInitComplete(int code) = 0;
};

// Outcome of a pull. A request holds its listener weakly: whoever starts a
// pull keeps the listener alive until it reports.
class IRequestFullResultListener {
 public:
  virtual ~IRequestFullResultListener() = default;
  virtual void OnSuccess(int32_t code, std::vector<std::shared_ptr<KonfaData>> items) {
    (void)code;
    (void)items;
  }
  virtual void OnFail(int32_t code) { (void)code; }
};

class IRequestBatchResultListener {
 public:
  virtual ~IRequestBatchResultListener() = default;
  virtual void OnSuccess(int32_t code, std::vector<std::shared_ptr<KonfaData>> items) {
    (void)code;
    (void)items;
  }
  virtual void OnFail(int32_t code) { (void)code; }
};

class IRequestSingleResultListener {
 public:
  virtual ~IRequestSingleResultListener() = default;
  virtual void OnSuccess(int32_t code, std::vector<std::shared_ptr<KonfaData>> items) {
    (void)code;
    (void)items;
  }
  virtual void OnFail(int32_t code) { (void)code; }
};

// The collaborators of a core. An empty member means "use the default";
// a core expects all three filled when it is created.
class KA_EXPORT DependencyInjector {
 public:
  DependencyInjector();
  DependencyInjector(const DependencyInjector&);
  DependencyInjector(DependencyInjector&&) noexcept;
  DependencyInjector& operator=(const DependencyInjector&);
  DependencyInjector& operator=(DependencyInjector&&) noexcept;
  ~DependencyInjector();

  std::shared_ptr<ILog> log;
  std::shared_ptr<INetwork> network;
  std::shared_ptr<VANTKVStorageFactoryProtocol> kv_factory;
};

using KonfaDataCallback = std::function<void(int, std::shared_ptr<KonfaData>)>;
using KonfaDataMap = std::map<std::string, std::shared_ptr<KonfaData>>;
using KonfaDataMapCallback = std::function<void(int, KonfaDataMap)>;
using KonfaSwitchCallback = std::function<void(int)>;

// The configuration client core. Triggers of a full pull: 0 the start
// flag, 1 the periodic pull, 2 regained network, 4 a host call.
class KA_EXPORT IKonfa {
 public:
  IKonfa() = default;
  IKonfa(const IKonfa&) {}
  IKonfa& operator=(const IKonfa&) { return *this; }
  virtual ~IKonfa();

  virtual bool Init() = 0;
  virtual void Destroy() = 0;
  virtual DependencyInjector GetDependencyInjector() = 0;
  virtual std::shared_ptr<KonfaData> GetKonfaDataByKey(const std::string& key) = 0;
  virtual bool GetKonfaDataByKey(const std::string& key, KonfaDataCallback callback) = 0;
  virtual bool RemoveKonfaDataByKey(const std::string& key) = 0;
  virtual void clearAllCache() = 0;
  virtual KonfaDataMap GetKonfaAllDataMap() = 0;
  virtual bool GetKonfaAllDataMap(KonfaDataMapCallback callback) = 0;
  virtual KonfaDataMap SyncGetKonfaAllDataMap() = 0;
  virtual bool RequestFullRemoteData(int trigger, std::map<std::string, std::string> params,
                                     std::shared_ptr<IRequestFullResultListener> listener) = 0;
  virtual bool RequestFullRemoteData(std::shared_ptr<IRequestFullResultListener> listener) = 0;
  virtual bool RequestBatchRemoteDataByScene(
      std::vector<int64_t> scene_ids, std::map<std::string, std::string> params,
      std::shared_ptr<IRequestBatchResultListener> listener) = 0;
  virtual bool RequestBatchRemoteDataByScene(
      std::vector<int64_t> scene_ids, std::shared_ptr<IRequestBatchResultListener> listener) = 0;
  virtual bool RequestRemoteDataByKeys(std::vector<std::string> keys,
                                       std::map<std::string, std::string> params,
                                       std::shared_ptr<IRequestSingleResultListener> listener) = 0;
  virtual bool RequestRemoteDataByKeys(std::vector<std::string> keys,
                                       std::shared_ptr<IRequestSingleResultListener> listener) = 0;
  virtual void AddDataChangeListener(IDataChangeListener* listener) = 0;
  virtual void RemoveDataChangeListener(IDataChangeListener* listener) = 0;
  virtual void AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) = 0;
  virtual void RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) = 0;
  virtual bool SwitchUserId(const std::string& user_id, KonfaSwitchCallback callback) = 0;
  virtual bool SwitchDeviceId(const std::string& device_id, KonfaSwitchCallback callback) = 0;
  virtual bool SwitchEnvironment(const std::string& environment, KonfaSwitchCallback callback) = 0;
  virtual bool SwitchHostEnvironment(const KNHostEnvironment& host_environment,
                                     KonfaSwitchCallback callback) = 0;
  virtual void SetUpdateInterval(int seconds) = 0;
  virtual void SetCustomProperties(const std::map<std::string, std::string>& properties) = 0;
  virtual std::map<std::string, std::string> GetCustomProperties() = 0;
  virtual void SetZelBizSettings(KonfaZelBizSettings settings) = 0;
};

}  // namespace konfa
