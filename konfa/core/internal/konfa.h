// Konfa: the configuration client core behind IKonfa. It owns the settings,
// the store of the current storage identifier, the data manager and the
// request manager; it answers reads from the local data, forwards pulls,
// registers listeners and switches user, device, environment and host
// environment.
//
// Thread-safe. Switches run one at a time under a recursive switch mutex
// (a listener told during a switch may switch again), which is never held
// while a switch's callback runs. Collaborators are read under their own
// mutex and used unlocked; after Destroy every entry point refuses.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "konfa/core/internal/data/data_manager.h"
#include "konfa/core/internal/konfa_setting.h"
#include "konfa/core/internal/net/request_manager.h"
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

  bool Init() override;
  void Destroy() override;
  DependencyInjector GetDependencyInjector() override;
  std::shared_ptr<KonfaData> GetKonfaDataByKey(const std::string& key) override;
  bool GetKonfaDataByKey(const std::string& key, KonfaDataCallback callback) override;
  bool RemoveKonfaDataByKey(const std::string& key) override;
  void clearAllCache() override;
  KonfaDataMap GetKonfaAllDataMap() override;
  // Reads on a detached thread that co-owns the data manager.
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
  // could not be made (the setting is then restored).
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

  bool Ready() const;
  Managers GetManagers() const;
  bool InternalInit();
  std::shared_ptr<DataManager> InitDataManager();
  std::shared_ptr<VANTKVStorageProtocol> CreateStore();
  // A switch needs a callback (else "Argument invalid") and a ready core.
  bool CanSwitch(const KonfaSwitchCallback& callback) const;
  // Runs `change` under the switch mutex with sending paused; resumes
  // sending and calls back with its code after releasing the mutex.
  bool RunSwitch(const std::function<int(const Managers&)>& change,
                 const KonfaSwitchCallback& callback);
  // Runs `apply` (a setter), then moves to the new identity's store: the
  // request in flight ends with `cancel_code`, the data manager switches
  // and loads. When no store can be made, `restore` undoes `apply` and the
  // result is 301.
  int SwitchStore(const Managers& managers, const std::function<void()>& apply,
                  const std::function<void()>& restore, int cancel_code);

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

  std::recursive_mutex switch_mutex_;
};

}  // namespace konfa
