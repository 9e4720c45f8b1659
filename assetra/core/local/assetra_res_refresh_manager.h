// Tells an instance's refresh listeners about resource records: the first
// valid record of an id is "first loaded", a later one that differs in
// version, close switch, file extra data or application-version range is
// "refreshed". The local resource manager feeds it every record it hands
// out or stores. Safe from any thread: one mutex guards the listener list
// and the last-seen fields, each held only for one copy, lookup or store;
// listeners are called on the calling thread with no lock held, so they
// may add or remove listeners meanwhile.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class AssetraConfigItem;
class AssetraResRefreshListener;

class AssetraResRefreshManager {
 public:
  AssetraResRefreshManager();
  ~AssetraResRefreshManager();
  AssetraResRefreshManager(const AssetraResRefreshManager&) = delete;
  AssetraResRefreshManager& operator=(const AssetraResRefreshManager&) = delete;

  // Each listener at most once, in registration order; empty ones are ignored.
  void addResRefreshListener(std::shared_ptr<AssetraResRefreshListener> listener);
  void removeResRefreshListener(std::shared_ptr<AssetraResRefreshListener> listener);

  // Invalid records, and every record while no listener is registered,
  // are neither sent nor remembered. Listeners get the record itself.
  void notifyWithConfig(std::shared_ptr<AssetraConfigItem> config);

 private:
  // The compared fields as they were when last sent: a copy, so a record
  // changed in place afterwards still compares as changed.
  struct SeenFields {
    int32_t version = 0;
    int32_t close = 0;
    std::string fileExtra;
    std::string appMinVer;
    std::string appMaxVer;
  };

  static SeenFields fieldsOf(const AssetraConfigItem& config);
  static bool isConfigChanged(const SeenFields& old, const SeenFields& current);

  std::vector<std::shared_ptr<AssetraResRefreshListener>> listeners();
  std::optional<SeenFields> lastConfigWithId(const std::string& resId);
  void setLastConfig(const std::string& resId, SeenFields fields);
  void notifyFirstLoaded(const std::shared_ptr<AssetraConfigItem>& config);
  void notifyRefreshed(const std::shared_ptr<AssetraConfigItem>& config);

  std::mutex mutex_;
  std::map<std::string, SeenFields> lastConfigs_;
  std::vector<std::shared_ptr<AssetraResRefreshListener>> listeners_;
};
