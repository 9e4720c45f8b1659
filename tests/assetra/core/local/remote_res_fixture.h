// What tests of whole loads and status queries share: the local
// environment, the local configuration service on a free port holding the
// resource records a test gives it (for the instance's identity) and
// serving their packages from its file endpoint, and the instance's real
// fetch manager and local resource manager over them.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "assetra/core/config_fetch/assetra_config_fetch_manager.h"
#include "assetra/core/local/assetra_local_res_manager.h"
#include "assetra/core/local/assetra_res_refresh_listener.h"
#include "tests/assetra/core/local/local_res_fixture.h"
#include "tests/support/config_service.h"

namespace assetra::testing {

// Counts the first-load and refresh notifications it hears, by id.
class CountingRefreshListener : public AssetraResRefreshListener {
 public:
  void onResFirstLoaded(std::string resId, std::shared_ptr<AssetraModel> model) override;
  void onResRefreshed(std::string resId, std::shared_ptr<AssetraModel> model) override;
  // Notifications so far; with an id, only that id's.
  int Count(const std::string& resId = "") const;
  // The version of the last model the id was notified with, or -1.
  int LastVersion(const std::string& resId) const;
  // Waits until `count` notifications came (at most 30 s).
  bool WaitFor(int count) const;

 private:
  void Add(const std::string& resId, const std::shared_ptr<AssetraModel>& model);

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<std::pair<std::string, int>> calls_;
};

class RemoteResEnvironment {
 public:
  // `adjust` as for LocalResEnvironment.
  explicit RemoteResEnvironment(const std::function<void(AssetraParam&)>& adjust = nullptr);
  // Stops the fetch manager and waits for the network's threads.
  ~RemoteResEnvironment();
  RemoteResEnvironment(const RemoteResEnvironment&) = delete;
  RemoteResEnvironment& operator=(const RemoteResEnvironment&) = delete;

  LocalResEnvironment& local() { return local_; }
  const std::shared_ptr<AssetraParam>& param() const { return local_.param(); }
  const std::shared_ptr<AssetraAppInfo>& appInfo() const { return local_.appInfo(); }
  ka::testing::ConfigService& service() { return *service_; }
  const std::shared_ptr<AssetraConfigFetchManager>& fetchManager() const { return fetch_; }
  const std::shared_ptr<AssetraLocalResManager>& localResManager() const { return localRes_; }

  // What the service holds from now on: one resource item per record, as
  // its JSON (local paths included; the fetch manager drops them), in
  // the scenes that `scenes` lists for its id.
  void SetRemoteRecords(const std::vector<std::shared_ptr<AssetraConfigItem>>& records,
                        const std::map<std::string, std::vector<int>>& scenes = {});
  // A package of the id and version on the file endpoint: a zip of one
  // inner file "a.txt" holding the text (python3 zipfile). The record
  // returned downloads it ("<id>_<version>.zip"), with its md5 and
  // innerMd5 (md5sum) and no local paths.
  std::shared_ptr<AssetraConfigItem> PublishPackage(const std::string& id, int version,
                                                    const std::string& text = "remote");
  // The file endpoint's address of a published name.
  std::string PackageUrl(const std::string& name) const;
  // A full pull of the fetch manager; false when it did not end in time.
  bool PullAll();
  // Installs the record's files (LocalResEnvironment::Install) and stores
  // it as the latest record.
  void InstallLatest(const std::shared_ptr<AssetraConfigItem>& config,
                     const std::string& text = "content");

 private:
  LocalResEnvironment local_;
  std::string configPath_;
  std::string packagesDir_;
  std::unique_ptr<ka::testing::ConfigService> service_;
  std::unique_ptr<ka::testing::ScopedServiceAddress> address_;
  std::shared_ptr<AssetraConfigFetchManager> fetch_;
  std::shared_ptr<AssetraLocalResManager> localRes_;
};

}  // namespace assetra::testing
