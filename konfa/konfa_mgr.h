// KonfaService, the configuration client's exported facade: it owns one
// KonfaManager (internal, konfa/konfa_manager.h), and copies share it.
// Init must return before other calls; after that every operation may come
// from any thread, the client's own threads included. No host callback runs
// under a lock of the client, and letting go of the last facade copy is
// final: no callback of the client runs after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "konfa/konfa_api.h"
#include "platform/export.h"

namespace konfa {

class KonfaManager;

// The exported facade. Copies share one manager; Destroy lets go of this
// copy's share, and the last share to go (Destroy or the destructor) shuts
// the manager down: it returns once no callback of the client runs on
// another thread, and none runs afterwards. After Destroy, calls get the
// no-core answers and Init is refused. Thread-safe as the manager.
class KA_EXPORT KonfaService : public IKonfaService,
                               public std::enable_shared_from_this<KonfaService> {
 public:
  KonfaService();
  KonfaService(const KonfaService& other);
  KonfaService& operator=(const KonfaService& other);
  ~KonfaService() override;

  // Stamps GetSDKVersion() into a copy of `config`; the caller's record is
  // not changed. The core's Init result.
  bool Init(const std::string& db_root_path, const KonfaConfig& config,
            DependencyInjector injector) override;
  void Destroy() override;
  // Always true; the callback tells the outcome.
  bool GetKonfaDataByKey(const std::string& key, KonfaDataCallback callback) override;
  std::shared_ptr<KonfaData> SyncGetKonfaDataByKey(const std::string& key) override;
  bool RemoveKonfaDataByKey(const std::string& key) override;
  void clearAllCache() override;
  bool GetKonfaAllDataMap(KonfaDataMapCallback callback) override;
  KonfaDataMap SyncGetKonfaAllDataMap() override;
  // Pulls always return true: a pull the core refuses never calls back.
  bool RequestFullRemoteData(KonfaParams params, KonfaPullCallback callback) override;
  bool RequestBatchRemoteDataByScene(int64_t scene_id, KonfaParams params,
                                     KonfaPullCallback callback) override;
  bool RequestBatchRemoteDataByScenes(std::vector<int64_t> scene_ids, KonfaParams params,
                                      KonfaPullCallback callback) override;
  bool RequestSingleRemoteDataByKey(const std::string& key, KonfaParams params,
                                    KonfaPullCallback callback) override;
  bool RequestRemoteDataByKeys(const std::vector<std::string>& keys, KonfaParams params,
                               KonfaPullCallback callback) override;
  void AddDataChangeListener(std::shared_ptr<IDataChangeListener> listener) override;
  void RemoveDataChangeListener(std::shared_ptr<IDataChangeListener> listener) override;
  void AddLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) override;
  void RemoveLocalDataInitListener(std::shared_ptr<ILocalDataInitListener> listener) override;
  bool SwitchUserId(const std::string& user_id, KonfaSwitchCallback callback) override;
  bool SwitchDeviceId(const std::string& device_id, KonfaSwitchCallback callback) override;
  bool SwitchEnvironment(const std::string& environment, KonfaSwitchCallback callback) override;
  bool SwitchHostEnvironment(const KNHostEnvironment& host_environment,
                             KonfaSwitchCallback callback) override;
  void SetZelBizSettings(KonfaZelBizSettings settings) override;
  void SetUpdateInterval(int seconds) override;
  // "0.3.0"
  std::string GetSDKVersion() override;

  // Head of the flat C interface's listener chain for this service; the
  // facade never reads it, and copies copy the pointer.
  void* event_listeners_ = nullptr;

 private:
  // What the copies of one facade share: the manager, shut down when the
  // last copy lets go.
  class Share;

  // This copy's manager, or after Destroy one that never had a core.
  std::shared_ptr<KonfaManager> Manager() const;
  // This copy's manager; empty after Destroy.
  std::shared_ptr<KonfaManager> LiveManager() const;

  std::atomic<std::shared_ptr<Share>> share_;
};

}  // namespace konfa
