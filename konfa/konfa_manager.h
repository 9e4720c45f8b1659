// KonfaManager, the engine behind the exported facade KonfaService
// (konfa/konfa_mgr.h; both are defined in konfa_mgr.cpp): fills in default
// collaborators, creates and drives the core, runs the periodic pull and
// the network monitor and fans data changes out to host listeners. Internal:
// the public header knows the manager only by name. Init must return before
// other calls; after that every operation may come from any thread, the
// manager's own threads included. No host callback runs under a lock of the
// client (lock order: see konfa/core/internal/konfa.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "konfa/core/internal/net/network_monitor.h"
#include "konfa/konfa_api.h"
#include "konfa/scheduled_pull.h"

namespace konfa {

class KonfaManager;

// A pull's result holder: kept alive by the manager's pending list until
// the core reports, then it calls the host's callback and takes itself out
// of the list. The core's request holds it only weakly.
template <typename ResultInterface>
class KonfaPendingPull : public ResultInterface,
                         public std::enable_shared_from_this<KonfaPendingPull<ResultInterface>> {
 public:
  KonfaPendingPull(std::weak_ptr<KonfaManager> manager, KonfaPullCallback callback)
      : manager_(std::move(manager)), callback_(std::move(callback)) {}

  void OnSuccess(int32_t code, KonfaDataList items) override;
  void OnFail(int32_t code) override;

 private:
  void Report(int32_t code, KonfaDataList items);

  const std::weak_ptr<KonfaManager> manager_;
  const KonfaPullCallback callback_;
};

using KonfaRequestFullListener = KonfaPendingPull<IRequestFullResultListener>;
using KonfaRequestBatchListener = KonfaPendingPull<IRequestBatchResultListener>;
using KonfaRequestSingleListener = KonfaPendingPull<IRequestSingleResultListener>;

// Only ever made with shared ownership. Without a core (before Init) every
// core-bound call logs "konfa_ is null" and answers 501 through its
// callback, or false, or an empty result; local-data-init listeners wait
// for the core instead.
class KonfaManager : public IKonfaAPI,
                     public IDataChangeListener,
                     public std::enable_shared_from_this<KonfaManager> {
 public:
  KonfaManager();
  // Watches connectivity with the sources `monitor_source` makes (tests).
  explicit KonfaManager(NetworkMonitor::SourceFactory monitor_source);
  // Shutdown, then lets go of the core. May run on the periodic, monitor or
  // a network thread (the last owner let go there).
  ~KonfaManager() override;
  KonfaManager(const KonfaManager&) = delete;
  KonfaManager& operator=(const KonfaManager&) = delete;

  // The core's Init result. A second call logs a warning, changes nothing
  // and returns the first call's result (waiting for it when the first runs
  // on another thread; false on the first call's own thread).
  bool Init(std::string db_root_path, KonfaConfig config, DependencyInjector injector);

  // Ends the client for good: stops the periodic pull and the monitor, drops
  // the pending pulls (their callbacks are never called) and the host
  // listeners, and destroys the core, which waits for callbacks running on
  // other threads. Once it returns no host callback of this client runs or
  // starts; later calls are refused by the core. Safe to call again.
  // REQUIRES: the caller holds no lock that a host callback takes.
  void Shutdown();

  std::shared_ptr<KonfaData> GetKonfaDataByKey(const std::string& key) override;
  void GetKonfaDataByKey(const std::string& key, KonfaDataCallback callback) override;
  bool RemoveKonfaDataByKey(const std::string& key) override;
  bool GetKonfaAllDataMap(KonfaDataMapCallback callback) override;
  KonfaDataMap SyncGetKonfaAllDataMap() override;
  void RequestFullRemoteData(KonfaParams params, KonfaPullCallback callback) override;
  // The callback is called once the core reports; never when the core
  // refuses the pull (only logged).
  void RequestFullRemoteData(int trigger, KonfaParams params, KonfaPullCallback callback) override;
  void RequestBatchRemoteDataByScene(std::vector<int64_t> scene_ids, KonfaParams params,
                                     KonfaPullCallback callback) override;
  void RequestRemoteDataByKeys(std::vector<std::string> keys, KonfaParams params,
                               KonfaPullCallback callback) override;
  void clearAllCache() override;

  // Host listeners, called in order of registration on the thread that
  // applied the change, with no lock held. A listener may be added twice.
  void AddDataChangeListener(std::shared_ptr<IDataChangeListener> listener);
  // Takes out every entry of the listener.
  void RemoveDataChangeListener(std::shared_ptr<IDataChangeListener> listener);
  // Before Init the listener is kept here and handed to the core at Init,
  // so it hears the first load.
  void AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener);
  void RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener);
  bool SwitchUserId(const std::string& user_id, KonfaSwitchCallback callback);
  bool SwitchDeviceId(const std::string& device_id, KonfaSwitchCallback callback);
  bool SwitchEnvironment(const std::string& environment, KonfaSwitchCallback callback);
  bool SwitchHostEnvironment(const KNHostEnvironment& host_environment,
                             KonfaSwitchCallback callback);
  void SetZelBizSettings(KonfaZelBizSettings settings);
  // Stores the interval and restarts the periodic pull with it. 0 or less
  // is refused with a warning and changes nothing.
  void SetUpdateInterval(int seconds);

  // The fan-out to host listeners; a listener's exception is logged and
  // the next listener still called.
  void OnDataAdd(std::string key, KonfaData data) override;
  void OnDataChange(std::string key, KonfaData old_data, KonfaData new_data) override;
  void OnDataDelete(std::string key) override;
  void OnBizDataUpdate(const std::string& biz_data) override;
  void OnAllDataUpdated() override;

  bool IsScheduledPullRunning() const { return scheduled_pull_.IsRunning(); }
  bool IsNetworkMonitorRunning() const { return network_monitor_.IsRunning(); }
  // Pulls whose holders still wait for the core, over all three lists.
  size_t PendingPullCount() const;

 private:
  template <typename>
  friend class KonfaPendingPull;
  class CoreListener;

  bool InitOnce(std::string db_root_path, KonfaConfig config, DependencyInjector injector);
  void StartScheduledPull(int seconds);
  void StartNetworkMonitor(KonfaParams init_properties);
  // The common steps of the three pulls: the no-core answer, or a holder
  // listed before `send` hands it to the core and unlisted when the core
  // refuses.
  template <typename Holder, typename Send>
  void Pull(std::vector<std::shared_ptr<Holder>>& list, const char* operation,
            KonfaPullCallback callback, const Send& send);
  template <typename Holder>
  void Unlist(std::vector<std::shared_ptr<Holder>>& list, const std::shared_ptr<Holder>& holder);
  void RemovePending(const std::shared_ptr<KonfaRequestFullListener>& holder);
  void RemovePending(const std::shared_ptr<KonfaRequestBatchListener>& holder);
  void RemovePending(const std::shared_ptr<KonfaRequestSingleListener>& holder);
  // A switch: the no-core answer, or `call` with the callback.
  template <typename Call>
  bool Switch(const char* operation, KonfaSwitchCallback callback, const Call& call);
  template <typename Call>
  void FanOut(const char* event, const Call& call);

  ScheduledPull scheduled_pull_;
  // Guards the host listeners, the three pending lists, the listeners
  // waiting for the core and core_attached_.
  mutable std::shared_mutex listeners_mutex_;
  NetworkMonitor network_monitor_;

  // Init runs once, with no lock held while it runs: a second call waits
  // on init_done_ for the result (unless it comes from the first one's own
  // thread).
  enum class InitState { kNotCalled, kRunning, kDone };
  std::mutex init_mutex_;
  std::condition_variable init_done_;
  InitState init_state_ = InitState::kNotCalled;
  std::thread::id init_thread_;
  bool init_result_ = false;
  std::atomic<bool> shut_down_{false};

  // Written once by Init before any thread of ours starts; read unlocked.
  // Released after the core: it is registered with the core.
  std::shared_ptr<CoreListener> core_listener_;
  std::shared_ptr<IKonfa> konfa_;
  std::shared_ptr<ILog> default_log_;
  std::shared_ptr<INetwork> default_network_;
  std::shared_ptr<VANTKVStorageFactoryProtocol> default_kv_factory_;

  std::vector<std::shared_ptr<KonfaRequestFullListener>> full_listeners_;
  std::vector<std::shared_ptr<KonfaRequestBatchListener>> batch_listeners_;
  std::vector<std::shared_ptr<KonfaRequestSingleListener>> single_listeners_;
  std::vector<std::shared_ptr<IDataChangeListener>> data_change_listeners_;
  // Local-data-init listeners added before the core exists.
  std::vector<std::shared_ptr<ILocalDataInitListener>> early_init_listeners_;
  bool core_attached_ = false;
};

// The version GetSDKVersion returns, as a text that lives as long as the
// library (for the flat C interface).
const char* KonfaSDKVersion();

}  // namespace konfa
