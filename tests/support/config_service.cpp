#include "tests/support/config_service.h"

#include <fcntl.h>
#include <json/writer.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

#include "konfa/deps_impl/network_settings.h"
#include "konfa/deps_impl/network_task.h"
#include "konfa_network_settings.h"
#include "tests/support/json_text.h"
#include "tests/support/process.h"

namespace ka::testing {
namespace {

constexpr int kStartTimeoutMs = 30000;

// Reads the service's start-up lines up to "READY"; the ports it prints
// land in `ports` and `http_ports`. Returns the whole text read.
bool ReadStartup(int fd, std::vector<int>* ports, std::vector<int>* http_ports,
                 std::string* text) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  std::string pending;
  char buffer[512];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, 100) <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text->append(buffer, static_cast<size_t>(n));
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line == "READY") return true;
      if (line.rfind("PORT ", 0) == 0) ports->push_back(std::stoi(line.substr(5)));
      if (line.rfind("HTTP_PORT ", 0) == 0) http_ports->push_back(std::stoi(line.substr(10)));
    }
  }
  return false;
}

Json::Value Item(const char* key, const Json::Value& value) {
  Json::Value item(Json::objectValue);
  item["key"] = key;
  item["value"] = value;
  return item;
}

}  // namespace

ConfigService::ConfigService(ConfigServiceOptions options)
    : record_path_(dir_.Join("records.jsonl")) {
  std::vector<std::string> args = {KA_CONFIG_SERVICE_PATH,
                                   "--config",
                                   options.config_path,
                                   "--record",
                                   record_path_,
                                   "--cert",
                                   DevFile(options.certificate + ".pem"),
                                   "--cert-key",
                                   DevFile(options.certificate + "_key.pem"),
                                   "--bind-retry-ms",
                                   std::to_string(options.bind_retry_ms)};
  for (const int port : options.ports) {
    args.push_back("--port");
    args.push_back(std::to_string(port));
  }
  for (const int port : options.http_ports) {
    args.push_back("--http-port");
    args.push_back(std::to_string(port));
  }
  if (!options.files_dir.empty()) {
    args.push_back("--files");
    args.push_back(options.files_dir);
  }
  if (!options.fault.empty()) {
    args.push_back("--fault");
    args.push_back(options.fault);
  }
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  pid_ = StartServerProcess(args, out[1]);
  close(out[1]);
  std::string text;
  const bool ready = ReadStartup(out[0], &ports_, &http_ports_, &text);
  close(out[0]);
  if (!ready || ports_.size() != options.ports.size() ||
      http_ports_.size() != options.http_ports.size()) {
    Stop();
    throw std::runtime_error("the configuration service did not start: " + text);
  }
}

ConfigService::~ConfigService() { Stop(); }

std::string ConfigService::BaseUrl(size_t index) const {
  return "https://127.0.0.1:" + std::to_string(port(index));
}

std::string ConfigService::HttpBaseUrl(size_t index) const {
  return "http://127.0.0.1:" + std::to_string(http_port(index));
}

std::vector<Json::Value> ConfigService::Records() const {
  std::vector<Json::Value> records;
  if (!std::filesystem::exists(record_path_)) return records;
  // Only complete lines: the service may be writing the last one.
  const std::string all = ReadFile(record_path_);
  size_t start = 0;
  size_t end;
  while ((end = all.find('\n', start)) != std::string::npos) {
    records.push_back(ParseJsonText(all.substr(start, end - start)));
    start = end + 1;
  }
  return records;
}

std::vector<Json::Value> ConfigService::Requests() const {
  std::vector<Json::Value> requests;
  for (const Json::Value& record : Records()) {
    if (record["event"].asString() == "request") requests.push_back(record);
  }
  return requests;
}

int ConfigService::FileGets(const std::string& name) const {
  int count = 0;
  for (const Json::Value& request : Requests()) {
    if (request["file"].asString() == name && request["method"].asString() == "GET") ++count;
  }
  return count;
}

bool ConfigService::WaitForRecords(size_t count, const std::string& event,
                                   std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    size_t seen = 0;
    for (const Json::Value& record : Records()) {
      if (record["event"].asString() == event) ++seen;
    }
    if (seen >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ConfigService::ReleaseStalls() const {
  if (pid_ > 0) kill(pid_, SIGUSR1);
}

void ConfigService::Stop() {
  StopServerProcess(pid_, SIGTERM);
  pid_ = -1;
}

void WriteServiceConfig(const std::string& path, const Json::Value& config) {
  Json::StreamWriterBuilder builder;
  const std::string temp = path + ".tmp";
  WriteFile(temp, Json::writeString(builder, config));
  std::filesystem::rename(temp, path);
}

Json::Value SampleServiceConfig() {
  Json::Value config(Json::objectValue);
  Json::Value app(Json::objectValue);
  app["id"] = kTestAppId;
  app["key"] = kTestAppKey;
  config["apps"].append(app);
  config["context"] = "context-1";
  config["biz_data"]["campaign"] = "spring";

  Json::Value welcome = Item("welcome.text", "Hello");
  welcome["switch_state"] = 1;
  welcome["scenes"].append(5);
  welcome["report"] = "12";
  welcome["exp_data"] = "exp-a";
  welcome["condition_id"] = "cond-1";
  config["items"].append(welcome);

  Json::Value limit = Item("limit.count", "42");
  limit["type"] = 2;
  limit["scenes"].append(5);
  limit["scenes"].append(6);
  limit["report"] = "30";
  config["items"].append(limit);

  Json::Value resource(Json::objectValue);
  resource["id"] = "banner";
  resource["version"] = "3";
  resource["md5"] = "0123456789abcdef0123456789abcdef";
  Json::Value banner = Item("res.banner", resource);
  banner["type"] = 4;
  banner["scenes"].append(7);
  config["items"].append(banner);

  Json::Value gone(Json::objectValue);
  gone["key"] = "old.flag";
  gone["op"] = 2;
  config["items"].append(gone);
  return config;
}

std::vector<int> DevServicePorts() {
  const std::regex port(R"(^https://[^/]*:(\d+)$)");
  std::vector<int> ports;
  for (const char* url :
       {konfa::build_settings::kProductionBaseUrl, konfa::build_settings::kTestBaseUrl,
        konfa::build_settings::kPreReleaseBaseUrl}) {
    std::cmatch match;
    if (!std::regex_match(url, match, port)) {
      throw std::runtime_error(std::string("the build's address names no port: ") + url);
    }
    ports.push_back(std::stoi(match[1].str()));
  }
  return ports;
}

std::string DevFile(const std::string& name) { return std::string(KA_DEV_DIR) + "/" + name; }

ScopedServiceAddress::ScopedServiceAddress(const std::string& base_url) {
  for (KNHostEnvironment environment :
       {KN_HOST_ENV_PRODUCTION, KN_HOST_ENV_TEST, KN_HOST_ENV_PRE_RELEASE}) {
    konfa::NetworkSettings::SetBaseUrl(environment, base_url);
  }
}

ScopedServiceAddress::~ScopedServiceAddress() { konfa::NetworkSettings::ResetToBuildValues(); }

bool WaitForNetworkIdle(std::chrono::milliseconds timeout) {
  return konfa::WaitForNetworkTasks(static_cast<int>(timeout.count()));
}

}  // namespace ka::testing
