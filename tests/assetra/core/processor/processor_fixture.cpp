#include "tests/assetra/core/processor/processor_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "assetra/core/load_manager/assetra_res_load_task.h"
#include "assetra/core/local/assetra_local_res_manager.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "assetra/default_injectImpl/assetra_file_impl.h"
#include "assetra/default_injectImpl/download/assetra_download_impl.h"
#include "tests/support/http_library_tsan_suppressions.h"

namespace assetra::testing {

namespace fs = std::filesystem;

std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) names.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

int ErrorLines(const AssetraCaptureLog& log, const std::string& message) {
  int lines = 0;
  for (const AssetraCaptureLog::Line& line : log.Lines()) {
    if (line.level == 4 && line.message == message) ++lines;
  }
  return lines;
}

std::vector<std::string> EntriesContaining(const std::string& folder, const std::string& part) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find(part) != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());  // not the folder's order, which is unspecified
  return names;
}

StepEnvironment::StepEnvironment(bool multiProcess,
                                 const std::function<void(AssetraParam&)>& adjust) {
  local_ = std::make_unique<LocalResEnvironment>([&](AssetraParam& param) {
    param.depends.fileProtocol = std::make_shared<AssetraFileImpl>();
    param.depends.downloadProtocol = std::make_shared<AssetraDownloadImpl>();
    param.isMultiProcess = multiProcess;
    if (adjust) adjust(param);
  });
  manager_ = std::make_shared<AssetraLocalResManager>(local_->param(), local_->appInfo());
}

StepEnvironment::~StepEnvironment() {
  if (service_) service_->ReleaseStalls();
  EXPECT_TRUE(ka::testing::WaitForNetworkIdle()) << "download threads left behind";
}

ka::testing::ConfigService& StepEnvironment::Service() {
  if (!service_) {
    fs::create_directories(served_.path());
    const std::string config = served_.Join("service.json");
    ka::testing::WriteServiceConfig(config, ka::testing::SampleServiceConfig());
    ka::testing::ConfigServiceOptions options;
    options.config_path = config;
    options.files_dir = served_.path();
    service_ = std::make_unique<ka::testing::ConfigService>(options);
  }
  return *service_;
}

std::string StepEnvironment::Url(const std::string& name, const std::string& fault) {
  std::string url = Service().BaseUrl() + "/files/" + name;
  if (!fault.empty()) url += "?fault=" + fault;
  return url;
}

std::shared_ptr<AssetraConfigItem> StepEnvironment::PackageRecord(const std::string& id,
                                                                  int version,
                                                                  const PackageFiles& files) {
  const std::string package = served_.Join(id + ".zip");
  WriteZip(package, files);
  auto config = TestConfigRecord(id, version);
  config->md5 = Md5sum(package);
  config->innerMd5 = InnerDigests(files);
  return config;
}

std::shared_ptr<AssetraConfigItem> StepEnvironment::ServedRecord(const std::string& id, int version,
                                                                 const PackageFiles& files) {
  auto config = PackageRecord(id, version, files);
  config->downloadUrl = Url(id + ".zip");
  return config;
}

std::shared_ptr<AssetraProcessorParam> StepEnvironment::DownloadedParam(
    const std::string& id, const PackageFiles& files) {
  auto param = Param(PackageRecord(id, 1, files));
  param->sourceLocalPath = param->downloadFilePath();
  ka::testing::WriteFile(param->sourceLocalPath, ServedPackage(id));
  return param;
}

std::string StepEnvironment::ServedPackage(const std::string& id) const {
  return ka::testing::ReadFile(served_.Join(id + ".zip"));
}

std::shared_ptr<AssetraProcessorParam> StepEnvironment::Param(
    std::shared_ptr<AssetraConfigItem> config, int32_t mode, const std::string& taskId) {
  auto param = StepParam(*local_, manager_, mode, config->id, taskId);
  param->loadTask = std::make_shared<AssetraResLoadTask>(config->id);
  param->configItem = std::move(config);
  return param;
}

}  // namespace assetra::testing
