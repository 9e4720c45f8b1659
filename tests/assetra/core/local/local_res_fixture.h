// What the local-resource tests share: an initialised resource client
// whose log is captured and whose Tessel stores and resource root lie in
// one temporary folder, the instance's app info, and helpers that write
// installed resources as real files, and zip packages made with python3
// and digested with md5sum.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "assetra/core/load_manager/assetra_load_mode.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_param.h"
#include "tests/support/assetra_capture_log.h"
#include "tests/support/assetra_tessel_test_store.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

class AssetraLocalResManager;
class AssetraProcessorParam;

namespace assetra::testing {

// "<name>" -> bytes, written into an archive in name order.
using PackageFiles = std::map<std::string, std::string>;

// The shared md5sum helper, also under this namespace's name.
using ka::testing::Md5sum;
// Writes a deflated zip archive of the files (python3 zipfile).
void WriteZip(const std::string& path, const PackageFiles& files);
// md5sum of each file, by name.
std::map<std::string, std::string> InnerDigests(const PackageFiles& files);

class LocalResEnvironment {
 public:
  // `adjust` may change the parameter record before initSDK builds its
  // mediator centre (switches, injected version control or storage).
  explicit LocalResEnvironment(const std::function<void(AssetraParam&)>& adjust = nullptr);
  ~LocalResEnvironment();
  LocalResEnvironment(const LocalResEnvironment&) = delete;
  LocalResEnvironment& operator=(const LocalResEnvironment&) = delete;

  const std::shared_ptr<AssetraParam>& param() const { return param_; }
  const std::shared_ptr<AssetraAppInfo>& appInfo() const { return appInfo_; }
  AssetraCaptureLog& log() const { return *log_; }
  TesselTestStoreFactory& stores() const { return *factory_; }
  const std::string& base() const { return dir_.path(); }
  // The instance's app root folder (created).
  std::string appRoot() const;
  // The key-value factory mediator of the mediator centre.
  std::shared_ptr<AssetraKVStorageFactoryMediator> storageFactory() const;

  // A valid record of the id and version whose files lie in the app root:
  // the unpacked folder "<id>_<version>" and the package beside it with
  // the extension. Nothing is written.
  std::shared_ptr<AssetraConfigItem> Record(const std::string& id, int version,
                                            const std::string& extension = "zip") const;
  // Installs the record's files: its unpacked folder holding "a.txt"
  // with the text, and a zip package of that file. Sets md5 to the
  // package's and innerMd5 to the inner file's digest.
  void Install(const std::shared_ptr<AssetraConfigItem>& config,
               const std::string& text = "content") const;

 private:
  ka::testing::TempDir dir_;
  std::shared_ptr<TesselTestStoreFactory> factory_;
  std::shared_ptr<AssetraCaptureLog> log_;
  std::shared_ptr<AssetraParam> param_;
  std::shared_ptr<AssetraAppInfo> appInfo_;
};

// A step state as the registry makes it for a load of the id: the
// environment's parameter record and app info, the manager, the mode and
// ids. No record, load task or fetch manager.
std::shared_ptr<AssetraProcessorParam> StepParam(
    const LocalResEnvironment& env, std::shared_ptr<AssetraLocalResManager> localResManager,
    AssetraLoadMode mode, const std::string& resId, const std::string& taskId = "");

}  // namespace assetra::testing
