/*
 * Compares each incoming record with the fields last stored for its id and calls the listeners for
 * a new or changed one. notifyWithConfig does the work in order: filter, copy the fields, look up
 * the old ones, store the new ones, then send. The list and the map share one mutex, taken inside
 * small helpers and released before a listener runs.
 */
#include "assetra/core/local/assetra_res_refresh_manager.h"

#include <algorithm>
#include <utility>

#include "assetra/core/local/assetra_res_refresh_listener.h"
#include "assetra/core/model/assetra_config_item.h"

AssetraResRefreshManager::AssetraResRefreshManager() = default;
AssetraResRefreshManager::~AssetraResRefreshManager() = default;

void AssetraResRefreshManager::addResRefreshListener(
    std::shared_ptr<AssetraResRefreshListener> listener) {
  if (!listener) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Compares pointers, so two distinct listener objects are both kept even if they behave alike.
  if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return;
  listeners_.push_back(std::move(listener));
}

void AssetraResRefreshManager::removeResRefreshListener(
    std::shared_ptr<AssetraResRefreshListener> listener) {
  if (!listener) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = std::find(listeners_.begin(), listeners_.end(), listener);
  // A notification already under way works on its own copy of the list and may still call the
  // removed listener.
  if (found != listeners_.end()) listeners_.erase(found);
}

void AssetraResRefreshManager::notifyWithConfig(std::shared_ptr<AssetraConfigItem> config) {
  if (!config || !config->isVaild()) return;
  // Leaving before the store means the first valid record after a listener registers is sent as
  // first loaded, even if the same one came by earlier.
  if (listeners().empty()) return;
  SeenFields current = fieldsOf(*config);
  const std::optional<SeenFields> last = lastConfigWithId(config->id);
  const bool changed = last && isConfigChanged(*last, current);
  // Stored before sending, so a listener that feeds the same record back in finds it unchanged and
  // causes no endless round.
  setLastConfig(config->id, std::move(current));
  if (!last) {
    notifyFirstLoaded(config);
  } else if (changed) {
    notifyRefreshed(config);
  }
}

AssetraResRefreshManager::SeenFields AssetraResRefreshManager::fieldsOf(
    const AssetraConfigItem& config) {
  return SeenFields{config.version, config.close, config.fileExtra, config.appMinVer,
                    config.appMaxVer};
}

bool AssetraResRefreshManager::isConfigChanged(const SeenFields& old, const SeenFields& current) {
  // A difference in either direction counts, so version 4 after 5 is a refresh; a record that
  // differs only in other fields, such as md5, is not sent.
  return old.version != current.version || old.close != current.close ||
         old.fileExtra != current.fileExtra || old.appMinVer != current.appMinVer ||
         old.appMaxVer != current.appMaxVer;
}

std::vector<std::shared_ptr<AssetraResRefreshListener>> AssetraResRefreshManager::listeners() {
  // Returns a copy because mutex_ is not recursive: calling listeners under it would deadlock as
  // soon as one adds or removes a listener.
  std::lock_guard<std::mutex> lock(mutex_);
  return listeners_;
}

std::optional<AssetraResRefreshManager::SeenFields> AssetraResRefreshManager::lastConfigWithId(
    const std::string& resId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = lastConfigs_.find(resId);
  if (found == lastConfigs_.end()) return std::nullopt;
  return found->second;
}

void AssetraResRefreshManager::setLastConfig(const std::string& resId, SeenFields fields) {
  std::lock_guard<std::mutex> lock(mutex_);
  lastConfigs_[resId] = std::move(fields);
}

void AssetraResRefreshManager::notifyFirstLoaded(const std::shared_ptr<AssetraConfigItem>& config) {
  for (const auto& listener : listeners()) listener->onResFirstLoaded(config->id, config);
}

void AssetraResRefreshManager::notifyRefreshed(const std::shared_ptr<AssetraConfigItem>& config) {
  for (const auto& listener : listeners()) listener->onResRefreshed(config->id, config);
}
