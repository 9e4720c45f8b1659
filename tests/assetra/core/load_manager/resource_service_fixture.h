// What the load tests share. ResourceService: the local configuration
// service on a free port holding resource records (type-4 items keyed by
// resource id) and serving their zip packages from its file endpoint; the
// default network points at it while it lives. ResourceServiceEnvironment
// adds the local-resource environment (captured log, Tessel stores and
// resource root in one temporary folder) with the default download and
// unzip injected, and the instance's real configuration fetch and local
// resource managers over them. Make both on the test's main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assetra/core/config_fetch/assetra_config_fetch_manager.h"
#include "assetra/core/local/assetra_local_res_manager.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "tests/assetra/core/local/local_res_fixture.h"
#include "tests/assetra/core/processor/processor_fixture.h"
#include "tests/support/config_service.h"
#include "tests/support/temp_dir.h"

namespace assetra::testing {

// The one application the service accepts.
inline constexpr char kResourceAppId[] = "app1";
inline constexpr char kResourceAppKey[] = "app-key";

class ResourceService {
 public:
  // Starts the service holding no record, on `ports` (fixed ones, such as
  // ka::testing::DevServicePorts(), are tried again while in use).
  explicit ResourceService(std::vector<int> ports = {0});
  // Ends the service's stalls.
  ~ResourceService();
  ResourceService(const ResourceService&) = delete;
  ResourceService& operator=(const ResourceService&) = delete;

  ka::testing::ConfigService& service() { return *service_; }
  // The folder the file endpoint serves (another server may serve it too).
  const std::string& filesDir() const { return files_.path(); }

  // A zip package holding "a.txt" with `text`, served as
  // "<id>_<version>.zip"; the record names its address (with the fault
  // query, when given), its digest and the inner file's digest.
  std::shared_ptr<AssetraConfigItem> Package(const std::string& id, int version,
                                             const std::string& text = "content",
                                             const std::string& fault = "");
  // The same for a package of `files`, whose address is `prefix` + the
  // name (empty: the file endpoint's).
  std::shared_ptr<AssetraConfigItem> Package(const std::string& id, int version,
                                             const PackageFiles& files,
                                             const std::string& prefix);
  // From now on the service holds exactly these records, each under its
  // id, in the scenes that `scenes` lists for that id.
  void Publish(const std::vector<std::shared_ptr<AssetraConfigItem>>& records,
               const std::map<std::string, std::vector<int>>& scenes = {});
  // GET requests of the served file so far.
  int FileGets(const std::string& name) const;
  // Waits until the file has had `count` GETs; false at the timeout.
  bool WaitForFileGets(const std::string& name, int count) const;

 private:
  ka::testing::TempDir files_;
  std::string configPath_;
  std::unique_ptr<ka::testing::ConfigService> service_;
  std::unique_ptr<ka::testing::ScopedServiceAddress> address_;
};

class ResourceServiceEnvironment {
 public:
  // `adjust` may change the parameter record before its mediator centre
  // is built.
  explicit ResourceServiceEnvironment(const std::function<void(AssetraParam&)>& adjust = nullptr);
  // Stops the fetch manager, ends the service's stalls and waits until no
  // network or download thread is left.
  ~ResourceServiceEnvironment();
  ResourceServiceEnvironment(const ResourceServiceEnvironment&) = delete;
  ResourceServiceEnvironment& operator=(const ResourceServiceEnvironment&) = delete;

  LocalResEnvironment& local() { return local_; }
  const std::shared_ptr<AssetraParam>& param() const { return local_.param(); }
  const std::shared_ptr<AssetraAppInfo>& appInfo() const { return local_.appInfo(); }
  AssetraCaptureLog& log() const { return local_.log(); }
  ka::testing::ConfigService& service() { return resources_.service(); }
  const std::shared_ptr<AssetraConfigFetchManager>& fetchManager() const { return fetchManager_; }
  const std::shared_ptr<AssetraLocalResManager>& localResManager() const {
    return localResManager_;
  }

  // ResourceService's, on the environment's service.
  std::shared_ptr<AssetraConfigItem> Package(const std::string& id, int version,
                                             const std::string& text = "content",
                                             const std::string& fault = "") {
    return resources_.Package(id, version, text, fault);
  }
  void Publish(const std::vector<std::shared_ptr<AssetraConfigItem>>& records,
               const std::map<std::string, std::vector<int>>& scenes = {}) {
    resources_.Publish(records, scenes);
  }
  int FileGets(const std::string& name) const { return resources_.FileGets(name); }
  bool WaitForFileGets(const std::string& name, int count) const {
    return resources_.WaitForFileGets(name, count);
  }
  // Publish, then a full pull, waited for: the fetch manager holds them.
  void PublishAndPull(const std::vector<std::shared_ptr<AssetraConfigItem>>& records);
  // A step state as the registry makes it for a load of the id.
  std::shared_ptr<AssetraProcessorParam> StepParam(const std::string& resId, AssetraLoadMode mode,
                                                   const std::string& taskId = "") const;

 private:
  LocalResEnvironment local_;
  ResourceService resources_;
  std::shared_ptr<AssetraConfigFetchManager> fetchManager_;
  std::shared_ptr<AssetraLocalResManager> localResManager_;
};

}  // namespace assetra::testing
