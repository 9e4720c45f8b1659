// Runs the local configuration service as a child process for a test: on
// port 0 by default (tests run in parallel), or on the build's fixed ports
// (such tests carry the CTest RESOURCE_LOCK "konfa_dev_service"). Make it on
// the test's main thread: the service ends with the thread that started it.
// Also points the default network at it and waits for the network's threads.
#pragma once

#include <json/value.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace ka::testing {

struct ConfigServiceOptions {
  std::string config_path;             // the service's JSON configuration file
  std::vector<int> ports = {0};        // 0: any free port; DevServicePorts(): the build's
  std::vector<int> http_ports;         // plain HTTP listeners (0: any free port)
  std::string files_dir;               // served under "/files/"; empty: no files
  std::string certificate = "server";  // dev/<name>.pem: server, wrong_host, untrusted_server
  std::string fault;                   // fault mode of every request; empty: the file's
  int bind_retry_ms = 0;               // how long a fixed port in use is tried again
  std::vector<std::string> extra_args;
};

class ConfigService {
 public:
  // Starts the service and waits until it listens. Throws
  // std::runtime_error with its output when it does not come up.
  explicit ConfigService(ConfigServiceOptions options);
  ~ConfigService();
  ConfigService(const ConfigService&) = delete;
  ConfigService& operator=(const ConfigService&) = delete;

  int port(size_t index = 0) const { return ports_.at(index); }
  int http_port(size_t index = 0) const { return http_ports_.at(index); }
  // "https://127.0.0.1:<port>"
  std::string BaseUrl(size_t index = 0) const;
  // "http://127.0.0.1:<plain port>"
  std::string HttpBaseUrl(size_t index = 0) const;

  // Every record the service has written (one per connection event).
  std::vector<Json::Value> Records() const;
  // The records of received requests ("event": "request"), in order.
  std::vector<Json::Value> Requests() const;
  // How many GETs of `name` the file endpoint answered.
  int FileGets(const std::string& name) const;
  // Waits until `count` records of `event` are there; false at the timeout.
  bool WaitForRecords(size_t count, const std::string& event = "request",
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // Ends every stall in progress at once (the service's SIGUSR1).
  void ReleaseStalls() const;
  // Stops the service and waits for it; also done by the destructor.
  void Stop();

 private:
  TempDir dir_;
  std::string record_path_;
  pid_t pid_ = -1;
  std::vector<int> ports_;
  std::vector<int> http_ports_;
};

// Writes a configuration file for the service in one step (a running
// service reads the file again for every request, and never half of it).
void WriteServiceConfig(const std::string& path, const Json::Value& config);

// A configuration that accepts the application kTestAppId/kTestAppKey and
// holds a few items: plain and JSON values, value types, switch states,
// scenes, a report id, business content and a deleted key.
Json::Value SampleServiceConfig();
inline constexpr char kTestAppId[] = "test-app";
inline constexpr char kTestAppKey[] = "test-app-key";

// The build's development ports, from its base addresses: production,
// test and pre-release.
std::vector<int> DevServicePorts();

// A file of the build's development TLS material (dev/<name>).
std::string DevFile(const std::string& name);

// Points every host environment of the default network at `base_url`
// while it lives; then every network setting returns to the build's.
class ScopedServiceAddress {
 public:
  explicit ScopedServiceAddress(const std::string& base_url);
  ~ScopedServiceAddress();
  ScopedServiceAddress(const ScopedServiceAddress&) = delete;
  ScopedServiceAddress& operator=(const ScopedServiceAddress&) = delete;
};

// Waits until no thread of the default network is left, so nothing
// touches OpenSSL after the test's end. False at the timeout.
bool WaitForNetworkIdle(std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace ka::testing
