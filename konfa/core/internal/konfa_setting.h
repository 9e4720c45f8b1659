// KonfaSetting: the configuration client's live copy of the host's
// KonfaConfig, shared by the core, the data manager, the request manager
// and the requests. Switches and setters change it while pulls and reads
// run on other threads.
//
// Thread-safe: one reader/writer lock; getters share it and hand out
// copies, setters take it exclusively. The lock is a leaf: no other lock
// is taken while it is held.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "konfa/core/konfa_types.h"

namespace konfa {

class KonfaSetting {
 public:
  explicit KonfaSetting(KonfaConfig config);
  KonfaSetting(const KonfaSetting&) = delete;
  KonfaSetting& operator=(const KonfaSetting&) = delete;
  ~KonfaSetting();

  // The whole configuration as one consistent copy (a request filled from
  // it never mixes an old and a new value).
  KonfaConfig GetSnapshot() const;

  std::string GetAppKey() const;
  std::string GetAppId() const;
  int32_t GetSystemId() const;
  int32_t GetTarget() const;
  std::string GetLogicEnvironment() const;
  int32_t GetPlatform() const;
  std::string GetLanguage() const;
  std::string GetSdkVersion() const;
  std::string GetUserId() const;
  std::string GetLumid() const;
  std::string GetAppVersion() const;
  std::string GetOsVersion() const;
  std::string GetBundleId() const;
  std::map<std::string, std::string> GetCustomProperties() const;
  KonfaZelBizSettings GetZelBizSettings() const;
  KNHostEnvironment GetHostEnvironment() const;
  bool GetIsDebugPackage() const;
  std::string GetStorageIdSuffix() const;

  // False for the empty key, whatever fixed_keys holds.
  bool IsFixedKey(const std::string& key) const;

  void SetUserId(const std::string& user_id);
  void SetLumid(const std::string& lumid);
  void SetLogicEnvironment(const std::string& environment);
  void SetHostEnvironment(int host_environment);
  void SetCustomProperties(const std::map<std::string, std::string>& properties);
  void SetZelBizSettings(KonfaZelBizSettings settings);
  void SetUpdateInterval(int seconds);

 private:
  template <typename T>
  T Read(T KonfaConfig::*member) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return config_.*member;
  }
  template <typename T, typename V>
  void Write(T KonfaConfig::*member, V&& value) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    config_.*member = std::forward<V>(value);
  }

  mutable std::shared_mutex mutex_;
  KonfaConfig config_;
};

}  // namespace konfa
