// Konfa: the configuration client core behind IKonfa. It owns the settings,
// the store of the current storage identifier, the data manager and the
// request manager; it answers reads from the local data, forwards pulls,
// registers listeners and switches user, device, environment and host
// environment.
//
// Thread-safe. No host code (a listener, a pull, read, map or switch
// callback) runs while a lock of the client is held, so host code may call
// back in, block, or wait for other threads that do. The client's locks,
// outermost first; a lock is only ever taken while holding locks above it:
//   1. Konfa::switch_mutex_: one Init, switch or Destroy at a time. Under
//      it: the settings, the key-value factory and stores, the data
//      manager's load and store switch, the request manager's pause.
//   2. DataManager: components, data, fixed, context (in that order).
//   3. Leaves, under which nothing else is taken: KonfaSetting's lock,
//      RequestManager's lock and its proxy's, Konfa::managers_mutex_ and
//      listeners_mutex_, the listener lists' and every CallGate's mutex,
//      the service layer's own (init state, listener list, periodic pull
//      and monitor control, the flat C interface's bridge and chain).
// Outside the order: the log delegate's mutex and a C host's log
// forwarder, taken last wherever a line is written; injected log sinks,
// stores and factories are called with locks held and must not call back
// into the client.
// Destroy is final: it returns once no callback of this core runs on
// another thread, and none starts afterwards; called from inside one, it
// does not wait for that call.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "konfa/core/internal/data/data_manager.h"
#include "konfa/core/internal/konfa_setting.h"
#include "konfa/core/internal/net/request_manager.h"
#include "konfa/core/internal/util/call_gate.h"
#include "konfa/core/konfa_interfaces.h"

namespace konfa {

// Result codes of the core.
inline constexpr int kResultNotFound = 104;
inline constexpr int kResultStoreFailed = 301;

// app_id, system_id, environment, user_id, host word ("release",
// "develop" for 1, "pre" for 2), configuration word ("config" for type 3,
// "switch" for 2, else empty) and target, joined by "_", then "_" and the
// suffix when there is one.
std::string GenerateStorageId(const KonfaConfig& config);

class Konfa : public IKonfa,
              public ILocalDataInitListener,
              public std::enable_shared_from_this<Konfa> {
 public:
  Konfa(std::shared_ptr<KonfaSetting> setting, DependencyInjector injector);
  Konfa(const Konfa&) = delete;
  Konfa& operator=(const Konfa&) = delete;
  // Unregisters itself and the listeners added through it from the data
  // manager; does not Destroy.
  ~Konfa() override;

  // The local-data-init listeners hear the load once the switch mutex is
  // released; the core counts as inited by then.
  bool Init() override;
  // Ends the request manager (its requests get 500) and the data manager,
  // then waits for callbacks running on other threads (see above).
  void Destroy() override;
  DependencyInjector GetDependencyInjector() override;
  std::shared_ptr<KonfaData> GetKonfaDataByKey(const std::string& key) override;
  bool GetKonfaDataByKey(const std::string& key, KonfaDataCallback callback) override;
  bool RemoveKonfaDataByKey(const std::string& key) override;
  void clearAllCache() override;
  KonfaDataMap GetKonfaAllDataMap() override;
  // Reads on a detached, counted thread (counted_thread.h) that co-owns
  // the data manager. Its callback runs before Destroy returns, or never.
  bool GetKonfaAllDataMap(KonfaDataMapCallback callback) override;
  KonfaDataMap SyncGetKonfaAllDataMap() override;
  // True when the request manager queued the pull.
  bool RequestFullRemoteData(int trigger, std::map<std::string, std::string> params,
                             std::shared_ptr<IRequestFullResultListener> listener) override;
  bool RequestFullRemoteData(std::shared_ptr<IRequestFullResultListener> listener) override;
  bool RequestBatchRemoteDataByScene(std::vector<int64_t> scene_ids,
                                     std::map<std::string, std::string> params,
                                     std::shared_ptr<IRequestBatchResultListener> listener) override;
  bool RequestBatchRemoteDataByScene(
      std::vector<int64_t> scene_ids,
      std::shared_ptr<IRequestBatchResultListener> listener) override;
  bool RequestRemoteDataByKeys(std::vector<std::string> keys,
                               std::map<std::string, std::string> params,
                               std::shared_ptr<IRequestSingleResultListener> listener) override;
  bool RequestRemoteDataByKeys(std::vector<std::string> keys,
                               std::shared_ptr<IRequestSingleResultListener> listener) override;
  // Plain pointers, not owned. Removal waits for the listener's calls
  // running on other threads: the caller must not hold a lock that the
  // listener's callbacks take.
  void AddDataChangeListener(IDataChangeListener* listener) override;
  void RemoveDataChangeListener(IDataChangeListener* listener) override;
  // Kept alive by the core; registered with the data manager when there
  // is one (now, or when Init makes it).
  void AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) override;
  void RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) override;
  // The callback is required (an empty one is refused) and runs on the
  // calling thread once the switch is done: 0, or 301 when the new store
  // could not be made (the setting is then restored). Before it, with no
  // lock held, the local-data-init listeners hear the new store's load and
  // the pull in flight ends with 103 or 102. False, and no callback, when
  // the core was destroyed meanwhile.
  bool SwitchUserId(const std::string& user_id, KonfaSwitchCallback callback) override;
  bool SwitchDeviceId(const std::string& device_id, KonfaSwitchCallback callback) override;
  bool SwitchEnvironment(const std::string& environment, KonfaSwitchCallback callback) override;
  bool SwitchHostEnvironment(const KNHostEnvironment& host_environment,
                             KonfaSwitchCallback callback) override;
  void SetUpdateInterval(int seconds) override;
  void SetCustomProperties(const std::map<std::string, std::string>& properties) override;
  std::map<std::string, std::string> GetCustomProperties() override;
  void SetZelBizSettings(KonfaZelBizSettings settings) override;

  void OnLocalDataInitComplete(int code) override;

 private:
  struct Managers {
    std::shared_ptr<DataManager> data_manager;
    std::shared_ptr<RequestManager> request_manager;
  };
  // What a switch tells once the switch mutex is released, in this order.
  struct SwitchOutcome {
    std::optional<int> reload;  // the new store's load, for the init listeners
    int cancel_code = 0;        // ends the request in flight, when not 0
    int code = 0;               // for the switch's own callback
  };

  bool Ready() const;
  Managers GetManagers() const;
  // Under the switch mutex; `loaded` and `load` name what Init tells.
  bool InternalInit(std::shared_ptr<DataManager>& loaded, std::optional<int>& load);
  std::shared_ptr<DataManager> InitDataManager();
  std::shared_ptr<VANTKVStorageProtocol> CreateStore();
  // A switch needs a callback (else "Argument invalid") and a ready core.
  bool CanSwitch(const KonfaSwitchCallback& callback) const;
  // Runs `change` under the switch mutex with sending paused; after
  // releasing it tells what `change` collected, resumes sending and calls
  // back with its code.
  bool RunSwitch(const std::function<SwitchOutcome(const Managers&)>& change,
                 const KonfaSwitchCallback& callback);
  // Runs `apply` (a setter), then moves to the new identity's store: the
  // data manager switches and loads, and the request in flight is to end
  // with `cancel_code`. When no store can be made, `restore` undoes `apply`
  // and the code is 301.
  SwitchOutcome SwitchStore(const Managers& managers, const std::function<void()>& apply,
                            const std::function<void()>& restore, int cancel_code);
  // Runs `call` (a host callback) unless the core was destroyed; false then.
  template <typename Call>
  bool CallHost(const Call& call);

  std::atomic<bool> inited_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> destroyed_{false};
  std::atomic<int> error_code_{0};
  const DependencyInjector injector_;
  const std::shared_ptr<KonfaSetting> setting_;

  mutable std::mutex managers_mutex_;
  std::shared_ptr<VANTKVStorageProtocol> store_;
  Managers managers_;

  std::mutex listeners_mutex_;
  std::vector<IDataChangeListener*> data_change_listeners_;
  std::vector<std::shared_ptr<ILocalDataInitListener>> local_data_init_listeners_;

  std::mutex switch_mutex_;
  // Switch, read and map callbacks pass it; Destroy closes it. Shared with
  // the map threads, which may outlive the core.
  const std::shared_ptr<CallGate> callbacks_ = std::make_shared<CallGate>();
};

}  // namespace konfa
