#include "tests/assetra/native/c_host_service.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <filesystem>
#include <vector>

#include "assetra/core/model/assetra_config_item.h"
#include "tests/support/process.h"

namespace assetra::testing {
namespace {

constexpr char kZipOneFile[] = R"(
import sys, zipfile
target, text = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("a.txt", text)
)";

// The record of a package built into `files` and served by `service`.
Json::Value ResourceItem(const std::string& files, const ka::testing::ConfigService& service,
                         const std::string& id, int version, const std::vector<int>& scenes) {
  const std::string name = id + "_" + std::to_string(version) + ".zip";
  const std::string text = "content-" + id;
  EXPECT_EQ(ka::testing::RunPython(kZipOneFile, {files + "/" + name, text}).exit_code, 0);
  const std::string inner = files + "/" + name + ".a.txt";
  ka::testing::WriteFile(inner, text);
  AssetraConfigItem record;
  record.id = id;
  record.version = version;
  record.md5 = ka::testing::Md5sum(files + "/" + name);
  record.innerMd5 = {{"a.txt", ka::testing::Md5sum(inner)}};
  record.downloadUrl = service.BaseUrl() + "/files/" + name;
  const std::string json = record.toJsonString();
  Json::Value value;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  EXPECT_TRUE(reader->parse(json.data(), json.data() + json.size(), &value, &errors)) << errors;
  Json::Value item(Json::objectValue);
  item["key"] = id;
  item["type"] = 4;
  item["value"] = value;
  for (const int scene : scenes) item["scenes"].append(scene);
  return item;
}

}  // namespace

CHostService::CHostService(const ka::testing::TempDir& dir) {
  const std::string files = dir.Join("files");
  std::filesystem::create_directories(files);
  ka::testing::ConfigServiceOptions options;
  options.config_path = dir.Join("service.json");
  options.files_dir = files;
  options.ports = ka::testing::DevServicePorts();
  options.bind_retry_ms = 30000;
  Json::Value config(Json::objectValue);
  Json::Value app(Json::objectValue);
  app["id"] = ka::testing::kTestAppId;
  app["key"] = ka::testing::kTestAppKey;
  config["apps"].append(app);
  config["context"] = "context-1";
  config["items"] = Json::Value(Json::arrayValue);
  ka::testing::WriteServiceConfig(options.config_path, config);
  service_ = std::make_unique<ka::testing::ConfigService>(options);
  // The service reads its file again for every request.
  config["items"].append(ResourceItem(files, *service_, "r1", 1, {}));
  config["items"].append(ResourceItem(files, *service_, "r2", 1, {7}));
  config["items"].append(ResourceItem(files, *service_, "r3", 2, {7}));
  ka::testing::WriteServiceConfig(options.config_path, config);
}

int CHostService::PackageGets(const std::string& name) const {
  int count = 0;
  for (const Json::Value& request : service_->Requests()) {
    if (request["file"].asString() == name && request["method"].asString() == "GET") ++count;
  }
  return count;
}

}  // namespace assetra::testing
