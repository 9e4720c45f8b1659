/*
 * Gives the local resource tests a working environment on real files. The constructor installs
 * parameters whose storage and resource folders lie in a temporary directory, and the app root and
 * storage factory are then reached through the mediator centre of those parameters. Record only
 * fills in a record and its paths, while Install writes the folder and package there and stores
 * their digests, so Record comes first and a test changes paths between the two. The destructor
 * removes the mediator centre, after which the app root and storage factory can't be asked for.
 */
#include "tests/assetra/core/local/local_res_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "assetra/core/assetra_center.h"
#include "assetra/core/mediator/assetra_download_storage_mediator.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/processor/assetra_processor_param.h"

namespace assetra::testing {

namespace fs = std::filesystem;

namespace {

// Files given as "name=path" arguments, in order.
constexpr char kZipFiles[] = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    for pair in sys.argv[2:]:
        name, source = pair.split("=", 1)
        archive.write(source, name)
)";

}  // namespace

// Writes the contents to temporary files and lets a Python script pack them. The script splits
// "name=path" at the first "=", so a name must not contain one. A failing ASSERT returns only from
// this function; the caller goes on with the test marked as failed.
void WriteZip(const std::string& path, const PackageFiles& files) {
  ka::testing::TempDir sources;
  std::vector<std::string> args = {path};
  int index = 0;
  for (const auto& [name, bytes] : files) {
    // Numbered files keep the source path independent of the name in the archive, so "dir/a.txt"
    // needs no folder here.
    const std::string source = sources.Join(std::to_string(index++));
    ka::testing::WriteFile(source, bytes);
    args.push_back(name + "=" + source);
  }
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_EQ(ka::testing::RunPython(kZipFiles, args).exit_code, 0) << path;
}

std::map<std::string, std::string> InnerDigests(const PackageFiles& files) {
  ka::testing::TempDir dir;
  std::map<std::string, std::string> digests;
  for (const auto& [name, bytes] : files) {
    // The same file is overwritten in each round, so its digest has to be taken before the next
    // one is written.
    const std::string path = dir.Join("f");
    ka::testing::WriteFile(path, bytes);
    digests[name] = Md5sum(path);
  }
  return digests;
}

LocalResEnvironment::LocalResEnvironment(const std::function<void(AssetraParam&)>& adjust)
    : factory_(std::make_shared<TesselTestStoreFactory>()) {
  log_ = InstallCaptureLog([&](AssetraParam& param) {
    param.depends.kvStorageFactoryProtocol = factory_;
    param.kvRootPath = dir_.Join("kv");
    param.resourceRootPath = dir_.Join("res");
    param.appVersion = "2.0.0";
    // Runs after the defaults, so a test can replace any of them, such as the application version.
    if (adjust) adjust(param);
  });
  // Taken once and kept, so that later calls on this environment use these parameters even if
  // another environment is built meanwhile.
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

// Touches no resource file itself. With the extension "zip", Record("r", 3) gives root/r_3 as the
// local path and root/r_3.zip as the source path.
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

// The folder and the package hold the same a.txt. Both digests are computed from what was just
// written and replace those in the record, so a test that wants wrong digests must set them
// afterwards.
void LocalResEnvironment::Install(const std::shared_ptr<AssetraConfigItem>& config,
                                  const std::string& text) const {
  const std::string folder = config->getLocalPath();
  fs::create_directories(folder);
  const std::string inner = folder + "/a.txt";
  ka::testing::WriteFile(inner, text);
  const std::string package = config->getSourceLocalPath();
  WriteZip(package, {{"a.txt", text}});
  config->md5 = Md5sum(package);
  config->innerMd5 = {{"a.txt", Md5sum(inner)}};
}

std::shared_ptr<AssetraProcessorParam> StepParam(
    const LocalResEnvironment& env, std::shared_ptr<AssetraLocalResManager> localResManager,
    AssetraLoadMode mode, const std::string& resId, const std::string& taskId) {
  auto param = std::make_shared<AssetraProcessorParam>();
  param->assetraParam = env.param();
  param->appInfo = env.appInfo();
  param->localResManager = std::move(localResManager);
  param->loadMode = mode;
  param->resId = resId;
  param->taskId = taskId;
  return param;
}

}  // namespace assetra::testing
