#include "tests/assetra/core/local/local_res_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "assetra/core/assetra_center.h"
#include "assetra/core/mediator/assetra_download_storage_mediator.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "tests/support/process.h"

namespace assetra::testing {

namespace {

std::string md5sumOf(const std::string& path) {
  const ka::testing::CommandResult result = ka::testing::RunProgram({"md5sum", path});
  EXPECT_EQ(result.exit_code, 0) << path;
  return result.output.substr(0, 32);
}

constexpr char kZipFolder[] = R"(
import os, sys, zipfile
folder, target = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
    for name in sorted(os.listdir(folder)):
        archive.write(os.path.join(folder, name), name)
)";

}  // namespace

LocalResEnvironment::LocalResEnvironment(const std::function<void(AssetraParam&)>& adjust)
    : factory_(std::make_shared<TesselTestStoreFactory>()) {
  log_ = InstallCaptureLog([&](AssetraParam& param) {
    param.depends.kvStorageFactoryProtocol = factory_;
    param.kvRootPath = dir_.Join("kv");
    param.resourceRootPath = dir_.Join("res");
    param.appVersion = "2.0.0";
    if (adjust) adjust(param);
  });
  param_ = AssetraCenter::sharedInstance()->param();
  appInfo_ = std::make_shared<AssetraAppInfo>("app1", "app-key", AssetraTargetApp, "test", "",
                                              nullptr);
}

LocalResEnvironment::~LocalResEnvironment() {
  // Later lines of this process must not reach a log of a finished test:
  // without its mediator centre the record routes none (its queues stop).
  param_->mediatorCenter.store(nullptr);
}

std::string LocalResEnvironment::appRoot() const {
  return param_->mediatorCenter.load()->downloadStorageMediator()->appRootPath(appInfo_);
}

std::shared_ptr<AssetraKVStorageFactoryMediator> LocalResEnvironment::storageFactory() const {
  return param_->mediatorCenter.load()->kvStorageFactoryMediator();
}

std::shared_ptr<AssetraConfigItem> LocalResEnvironment::Record(const std::string& id, int version,
                                                               const std::string& extension) const {
  auto config = TestConfigRecord(id, version);
  config->downloadUrl = "https://cdn.test/" + id + "." + extension;
  const std::string root = appRoot();
  const std::string folder = id + "_" + std::to_string(version);
  // As installation records them: no home folder (it is not stored), the
  // full paths of the built-in layout as the relative ones.
  config->relativeLocalPath = root + "/" + folder;
  config->sourceRelativeLocalPath = root + "/" + folder + "." + extension;
  return config;
}

void LocalResEnvironment::Install(const std::shared_ptr<AssetraConfigItem>& config,
                                  const std::string& text) const {
  const std::string folder = config->getLocalPath();
  std::filesystem::create_directories(folder);
  const std::string inner = folder + "/a.txt";
  ka::testing::WriteFile(inner, text);
  const std::string package = config->getSourceLocalPath();
  EXPECT_EQ(ka::testing::RunPython(kZipFolder, {folder, package}).exit_code, 0);
  config->md5 = md5sumOf(package);
  config->innerMd5 = {{"a.txt", md5sumOf(inner)}};
}

}  // namespace assetra::testing
