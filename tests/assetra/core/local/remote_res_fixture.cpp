#include "tests/assetra/core/local/remote_res_fixture.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <utility>

#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_model.h"
#include "konfa/deps_impl/network_task.h"
#include "tests/support/event_counter.h"

namespace assetra::testing {

namespace {

// The device id is the configuration client's user id, part of its
// store's name: each test gets stores of its own.
std::string TestDevice() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("device-") + (info ? info->test_suite_name() + std::string(".") + info->name()
                                        : std::string("none"));
}

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::istringstream in(text);
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << errors;
  return value;
}

}  // namespace

void CountingRefreshListener::onResFirstLoaded(std::string resId,
                                               std::shared_ptr<AssetraModel> model) {
  Add(resId, model);
}

void CountingRefreshListener::onResRefreshed(std::string resId,
                                             std::shared_ptr<AssetraModel> model) {
  Add(resId, model);
}

int CountingRefreshListener::Count(const std::string& resId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const auto& call : calls_) count += resId.empty() || call.first == resId ? 1 : 0;
  return count;
}

int CountingRefreshListener::LastVersion(const std::string& resId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto call = calls_.rbegin(); call != calls_.rend(); ++call) {
    if (call->first == resId) return call->second;
  }
  return -1;
}

bool CountingRefreshListener::WaitFor(int count) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, std::chrono::seconds(30),
                      [&] { return static_cast<int>(calls_.size()) >= count; });
}

void CountingRefreshListener::Add(const std::string& resId,
                                  const std::shared_ptr<AssetraModel>& model) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.emplace_back(resId, model ? model->version : -1);
  cv_.notify_all();
}

RemoteResEnvironment::RemoteResEnvironment(const std::function<void(AssetraParam&)>& adjust)
    : local_([&](AssetraParam& param) {
        param.lumid = TestDevice();
        param.deviceType = "pc";
        param.systemVersion = "12";
        param.startFlags = 0;  // the tests pull themselves
        if (adjust) adjust(param);
      }) {
  configPath_ = local_.base() + "/service.json";
  packagesDir_ = local_.base() + "/packages";
  std::filesystem::create_directories(packagesDir_ + "/unpacked");
  SetRemoteRecords({});
  ka::testing::ConfigServiceOptions options;
  options.config_path = configPath_;
  options.files_dir = packagesDir_;
  service_ = std::make_unique<ka::testing::ConfigService>(options);
  address_ = std::make_unique<ka::testing::ScopedServiceAddress>(service_->BaseUrl());
  fetch_ = std::make_shared<AssetraConfigFetchManager>(param(), appInfo());
  fetch_->start();
  localRes_ = std::make_shared<AssetraLocalResManager>(param(), appInfo());
}

RemoteResEnvironment::~RemoteResEnvironment() {
  fetch_->stop();
  service_->ReleaseStalls();
  EXPECT_TRUE(konfa::WaitForNetworkTasks(30000)) << "network threads left behind";
}

void RemoteResEnvironment::SetRemoteRecords(
    const std::vector<std::shared_ptr<AssetraConfigItem>>& records,
    const std::map<std::string, std::vector<int>>& scenes) {
  Json::Value file(Json::objectValue);
  Json::Value app(Json::objectValue);
  app["id"] = appInfo()->appId;
  app["key"] = appInfo()->appKey;
  file["apps"].append(app);
  file["context"] = "context-1";
  file["items"] = Json::Value(Json::arrayValue);
  for (const auto& record : records) {
    Json::Value item(Json::objectValue);
    item["key"] = record->id;
    item["type"] = 4;
    const auto inScenes = scenes.find(record->id);
    if (inScenes != scenes.end()) {
      for (const int scene : inScenes->second) item["scenes"].append(scene);
    }
    item["value"] = ParseJson(record->toJsonString());
    file["items"].append(item);
  }
  ka::testing::WriteServiceConfig(configPath_, file);
}

std::shared_ptr<AssetraConfigItem> RemoteResEnvironment::PublishPackage(const std::string& id,
                                                                     int version,
                                                                     const std::string& text) {
  const std::string name = id + "_" + std::to_string(version);
  auto config = TestConfigRecord(id, version);
  config->relativeLocalPath = packagesDir_ + "/unpacked/" + name;
  config->sourceRelativeLocalPath = packagesDir_ + "/" + name + ".zip";
  local_.Install(config, text);
  config->relativeLocalPath.clear();
  config->sourceRelativeLocalPath.clear();
  config->downloadUrl = PackageUrl(name + ".zip");
  return config;
}

std::string RemoteResEnvironment::PackageUrl(const std::string& name) const {
  return service_->BaseUrl() + "/files/" + name;
}

bool RemoteResEnvironment::PullAll() {
  const auto done = std::make_shared<ka::testing::EventCounter>();
  fetch_->updateAllConfigsWithCompleted([done](AssetraConfigFetchManager::ModelMap) { done->Add(); });
  return done->WaitFor(1);
}

void RemoteResEnvironment::InstallLatest(const std::shared_ptr<AssetraConfigItem>& config,
                                         const std::string& text) {
  local_.Install(config, text);
  localRes_->updateLocalConfig(config, "", AssetraLoadMode::Update);
}

}  // namespace assetra::testing
