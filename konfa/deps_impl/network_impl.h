// NetworkImpl: the configuration client's default INetwork. Each request is
// one HTTPS POST of a JSON body, run on its own network thread, answered
// through the caller's INetworkCallback on that thread. It never waits:
// cancel and destroy set flags that make a running task end without a
// callback. Owned by a shared pointer; thread-safe; may be released from
// one of its own task threads.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "konfa/core/konfa_interfaces.h"
#include "konfa/deps_impl/network_task.h"

namespace konfa {

// Flags and the active call: what a running request still needs once the
// object is gone, co-owned by the object and its tasks.
struct NetworkShared;

class NetworkImpl : public INetwork, public std::enable_shared_from_this<NetworkImpl> {
 public:
  NetworkImpl();
  ~NetworkImpl() override;
  NetworkImpl(const NetworkImpl&) = delete;
  NetworkImpl& operator=(const NetworkImpl&) = delete;

  // Posts the envelope to "/v3/config/pull"; OnSuccess gets `key` back.
  // `kind`, `headers` and `extra` are not read.
  void Request(KNHostEnvironment host_environment, int kind,
               const std::map<std::string, std::string>& headers,
               const std::map<std::string, std::string>& extra, const std::string& payload,
               const std::string& key, std::weak_ptr<INetworkCallback> callback) override;
  // Posts a report to "/v1/event/report"; OnSuccess gets an empty key.
  void ReportRequest(KNHostEnvironment host_environment, int kind,
                     const std::map<std::string, std::string>& headers,
                     const std::map<std::string, std::string>& extra, const std::string& payload,
                     std::weak_ptr<INetworkCallback> callback) override;
  std::string GetBaseUrl(KNHostEnvironment host_environment) override;
  // Gives up the requests in flight: the latest one's client is stopped in
  // the background; none of them calls back unless a newer request revives
  // the object first.
  void CancelRequest() override;

 private:
  struct Task {
    std::weak_ptr<NetworkImpl> owner;
    std::shared_ptr<NetworkShared> shared;
    std::weak_ptr<INetworkCallback> callback;
    std::string base_url;
    std::string path;
    std::string payload;
    std::string key;
  };

  // Revives the network, keeps the callback and starts the task.
  void Send(KNHostEnvironment host_environment, const std::string& path, const std::string& payload,
            const std::string& key, std::weak_ptr<INetworkCallback> callback);
  void StartNewRequestTask(const std::string& base_url, const std::string& path,
                           const std::string& payload, const std::string& key);
  static void RunRequestTask(const Task& task);
  void CleanupCompletedFuturesWithForce(bool force);

  const std::shared_ptr<NetworkShared> shared_;
  std::mutex callback_mutex_;
  std::weak_ptr<INetworkCallback> callback_;  // of the latest request
  std::mutex futures_mutex_;
  std::vector<NetworkTaskHandle> futures_;  // started and not yet pruned
};

}  // namespace konfa
