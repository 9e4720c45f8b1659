/*
 * Guards one KonfaConfig with a reader/writer lock. Getters and setters pass a pointer to the
 * wanted member to the private templates Read and Write, which take the lock, copy or assign that
 * one member and release it. Two calls in a row are therefore two separate critical sections, and
 * a setter on another thread may run between them. Code that needs several values belonging
 * together takes GetSnapshot instead.
 */
#include "konfa/core/internal/konfa_setting.h"

#include <utility>

namespace konfa {

KonfaSetting::KonfaSetting(KonfaConfig config) : config_(std::move(config)) {}

KonfaSetting::~KonfaSetting() = default;

// The returned copy is built before the local lock is destroyed, so a setter cannot change the
// configuration halfway through the copy.
KonfaConfig KonfaSetting::GetSnapshot() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return config_;
}

std::string KonfaSetting::GetAppKey() const { return Read(&KonfaConfig::app_key); }
std::string KonfaSetting::GetAppId() const { return Read(&KonfaConfig::app_id); }
int32_t KonfaSetting::GetSystemId() const { return Read(&KonfaConfig::system_id); }
int32_t KonfaSetting::GetTarget() const { return Read(&KonfaConfig::target); }
std::string KonfaSetting::GetLogicEnvironment() const {
  return Read(&KonfaConfig::logic_environment);
}
int32_t KonfaSetting::GetPlatform() const { return Read(&KonfaConfig::platform); }
std::string KonfaSetting::GetLanguage() const { return Read(&KonfaConfig::language); }
std::string KonfaSetting::GetSdkVersion() const { return Read(&KonfaConfig::sdk_version); }
std::string KonfaSetting::GetUserId() const { return Read(&KonfaConfig::user_id); }
std::string KonfaSetting::GetLumid() const { return Read(&KonfaConfig::lumid); }
std::string KonfaSetting::GetAppVersion() const { return Read(&KonfaConfig::app_version); }
std::string KonfaSetting::GetOsVersion() const { return Read(&KonfaConfig::os_version); }
std::string KonfaSetting::GetBundleId() const { return Read(&KonfaConfig::bundle_id); }
std::map<std::string, std::string> KonfaSetting::GetCustomProperties() const {
  return Read(&KonfaConfig::custom_properties);
}
KonfaZelBizSettings KonfaSetting::GetZelBizSettings() const {
  return Read(&KonfaConfig::zel_biz_settings);
}
KNHostEnvironment KonfaSetting::GetHostEnvironment() const {
  return Read(&KonfaConfig::host_environment);
}
bool KonfaSetting::GetIsDebugPackage() const { return Read(&KonfaConfig::is_debug_package); }
std::string KonfaSetting::GetStorageIdSuffix() const {
  return Read(&KonfaConfig::storage_id_suffix);
}

// Looks the key up in place under its own shared lock. Going through Read would copy the whole of
// fixed_keys for one lookup.
bool KonfaSetting::IsFixedKey(const std::string& key) const {
  if (key.empty()) return false;
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return config_.fixed_keys.count(key) != 0;
}

void KonfaSetting::SetUserId(const std::string& user_id) { Write(&KonfaConfig::user_id, user_id); }
void KonfaSetting::SetLumid(const std::string& lumid) { Write(&KonfaConfig::lumid, lumid); }
void KonfaSetting::SetLogicEnvironment(const std::string& environment) {
  Write(&KonfaConfig::logic_environment, environment);
}
void KonfaSetting::SetHostEnvironment(int host_environment) {
  Write(&KonfaConfig::host_environment, static_cast<KNHostEnvironment>(host_environment));
}
// Replaces the whole map and merges nothing: with {a, b} stored, setting {b, c} drops a.
void KonfaSetting::SetCustomProperties(const std::map<std::string, std::string>& properties) {
  Write(&KonfaConfig::custom_properties, properties);
}
void KonfaSetting::SetZelBizSettings(KonfaZelBizSettings settings) {
  Write(&KonfaConfig::zel_biz_settings, std::move(settings));
}
// There is no getter for the interval, so readers get it through GetSnapshot.
void KonfaSetting::SetUpdateInterval(int seconds) {
  Write(&KonfaConfig::update_interval, static_cast<int32_t>(seconds));
}

}  // namespace konfa
