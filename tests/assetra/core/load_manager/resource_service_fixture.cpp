#include "tests/assetra/core/load_manager/resource_service_fixture.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "assetra/default_injectImpl/assetra_file_impl.h"
#include "assetra/default_injectImpl/download/assetra_download_impl.h"
#include "platform/process_id.h"
#include "tests/support/eventually.h"

namespace assetra::testing {

namespace {

// Every environment gets configuration stores of its own.
std::string FreshDeviceId() {
  static std::atomic<int> count{0};
  return "device-" + std::to_string(platform::CurrentProcessId()) + "-" + std::to_string(count++);
}

Json::Value ServiceFile(const std::vector<std::shared_ptr<AssetraConfigItem>>& records,
                        const std::map<std::string, std::vector<int>>& scenes) {
  Json::Value file(Json::objectValue);
  Json::Value app(Json::objectValue);
  app["id"] = kResourceAppId;
  app["key"] = kResourceAppKey;
  file["apps"].append(app);
  file["context"] = "context-1";
  file["items"] = Json::Value(Json::arrayValue);
  for (const std::shared_ptr<AssetraConfigItem>& record : records) {
    Json::Value value;
    std::string errors;
    const std::string text = record->toJsonString();
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    Json::Value item(Json::objectValue);
    item["key"] = record->id;
    item["type"] = 4;
    item["value"] = value;
    const auto inScenes = scenes.find(record->id);
    if (inScenes != scenes.end()) {
      for (const int scene : inScenes->second) item["scenes"].append(scene);
    }
    file["items"].append(item);
  }
  return file;
}

}  // namespace

ResourceService::ResourceService(std::vector<int> ports) {
  configPath_ = files_.Join("service.json");
  Publish({});
  ka::testing::ConfigServiceOptions options;
  options.config_path = configPath_;
  options.files_dir = files_.path();
  options.bind_retry_ms = ports == std::vector<int>{0} ? 0 : 30000;
  options.ports = std::move(ports);
  service_ = std::make_unique<ka::testing::ConfigService>(options);
  address_ = std::make_unique<ka::testing::ScopedServiceAddress>(service_->BaseUrl());
}

ResourceService::~ResourceService() { service_->ReleaseStalls(); }

std::shared_ptr<AssetraConfigItem> ResourceService::Package(const std::string& id, int version,
                                                            const std::string& text,
                                                            const std::string& fault) {
  auto record = Package(id, version, PackageFiles{{"a.txt", text}}, "");
  if (!fault.empty()) record->downloadUrl += "?fault=" + fault;
  return record;
}

std::shared_ptr<AssetraConfigItem> ResourceService::Package(const std::string& id, int version,
                                                            const PackageFiles& files,
                                                            const std::string& prefix) {
  const std::string name = id + "_" + std::to_string(version) + ".zip";
  const std::string package = files_.Join(name);
  WriteZip(package, files);
  auto record = std::make_shared<AssetraConfigItem>();
  record->id = id;
  record->version = version;
  record->md5 = Md5sum(package);
  record->innerMd5 = InnerDigests(files);
  record->downloadUrl = (prefix.empty() ? service_->BaseUrl() + "/files/" : prefix) + name;
  return record;
}

void ResourceService::Publish(const std::vector<std::shared_ptr<AssetraConfigItem>>& records,
                              const std::map<std::string, std::vector<int>>& scenes) {
  ka::testing::WriteServiceConfig(configPath_, ServiceFile(records, scenes));
}

int ResourceService::FileGets(const std::string& name) const { return service_->FileGets(name); }

bool ResourceService::WaitForFileGets(const std::string& name, int count) const {
  return ka::testing::Eventually([&] { return FileGets(name) >= count; }, std::chrono::seconds(20),
                                 std::chrono::milliseconds(10));
}

ResourceServiceEnvironment::ResourceServiceEnvironment(
    const std::function<void(AssetraParam&)>& adjust)
    : local_([&](AssetraParam& param) {
        param.lumid = FreshDeviceId();
        param.deviceType = "pc";
        param.systemVersion = "12";
        param.startFlags = 0;  // the tests pull themselves
        param.updateInterval = 3600;
        param.depends.downloadProtocol = AssetraDownloadImpl::sharedInstance();
        param.depends.fileProtocol = AssetraFileImpl::sharedInstance();
        if (adjust) adjust(param);
      }) {
  fetchManager_ = std::make_shared<AssetraConfigFetchManager>(param(), appInfo());
  fetchManager_->start();
  localResManager_ = std::make_shared<AssetraLocalResManager>(param(), appInfo());
}

ResourceServiceEnvironment::~ResourceServiceEnvironment() {
  fetchManager_->stop();
  resources_.service().ReleaseStalls();
  EXPECT_TRUE(ka::testing::WaitForNetworkIdle()) << "network or download threads left behind";
}

void ResourceServiceEnvironment::PublishAndPull(
    const std::vector<std::shared_ptr<AssetraConfigItem>>& records) {
  Publish(records);
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  fetchManager_->updateAllConfigsWithCompleted([done](AssetraConfigFetchManager::ModelMap) {
    std::lock_guard<std::mutex> lock(done->mutex);
    done->done = true;
    done->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(done->mutex);
  ASSERT_TRUE(done->cv.wait_for(lock, std::chrono::seconds(20), [&] { return done->done; }))
      << "the full pull did not end";
}

std::shared_ptr<AssetraProcessorParam> ResourceServiceEnvironment::StepParam(
    const std::string& resId, AssetraLoadMode mode, const std::string& taskId) const {
  auto param = assetra::testing::StepParam(local_, localResManager_, mode, resId, taskId);
  param->configFetchManager = fetchManager_;
  return param;
}

}  // namespace assetra::testing
