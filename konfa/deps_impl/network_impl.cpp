#include "konfa/deps_impl/network_impl.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "konfa/core/internal/util/log.h"
#include "konfa/deps_impl/active_http_call.h"
#include "konfa/deps_impl/network_settings.h"

namespace konfa {

struct NetworkShared {
  std::atomic<bool> is_destroyed{false};
  std::atomic<bool> is_cancelled{false};
  ActiveHttpCallSlot active_call;  // the latest request at its HTTP call

  bool Stopped() const { return is_destroyed.load() || is_cancelled.load(); }
};

namespace {

constexpr char kPullPath[] = "/v3/config/pull";
constexpr char kReportPath[] = "/v1/event/report";
constexpr char kJsonContentType[] = "application/json";
constexpr time_t kReadTimeoutSeconds = 15;
constexpr time_t kWriteTimeoutSeconds = 15;
// Every failure of this network reaches the caller as this code.
constexpr int32_t kNetworkFailureCode = 200;

int32_t NetworkCodeToKonfaCode(int status) { return status == 200 ? 0 : kNetworkFailureCode; }

void ReportFailure(const std::shared_ptr<INetworkCallback>& callback) {
  callback->OnFail(NetworkResult(kNetworkFailureCode, ""));
}

// A failure while building the client is reported unless the request was
// given up meanwhile.
void ReportSetupFailure(const NetworkShared& shared,
                        const std::shared_ptr<INetworkCallback>& callback) {
  if (shared.Stopped()) return;
  try {
    ReportFailure(callback);
  } catch (...) {
    KONFA_LOGE("Exception in callback execution");
  }
}

// A client for the base address with our settings, or null (the failure
// already reported).
std::shared_ptr<httplib::Client> CreateClient(const NetworkShared& shared,
                                              const std::string& base_url,
                                              const std::shared_ptr<INetworkCallback>& callback) {
  std::shared_ptr<httplib::Client> client;
  try {
    client = std::make_shared<httplib::Client>(base_url);
  } catch (const std::exception& e) {
    KONFA_LOGE("Exception creating HTTP client: %s", e.what());
    ReportSetupFailure(shared, callback);
    return nullptr;
  }
  if (!client->is_valid()) {
    KONFA_LOGE("Failed to create HTTP client for %s", base_url);
    ReportSetupFailure(shared, callback);
    return nullptr;
  }
  // The connect timeout stays at the library's default; verification of
  // the server's certificate and host name stays on.
  client->set_read_timeout(kReadTimeoutSeconds, 0);
  client->set_write_timeout(kWriteTimeoutSeconds, 0);
  client->enable_server_certificate_verification(true);
  client->set_follow_location(false);
  client->set_keep_alive(false);
  const std::string ca_bundle = NetworkSettings::CaBundlePath();
  if (!ca_bundle.empty()) client->set_ca_cert_path(ca_bundle);
  return client;
}

struct PostOutcome {
  bool attempted = false;  // false: given up before the HTTP call
  bool has_response = false;
  int status = 0;
  std::string body;
};

// The POST, with the client registered as the active call meanwhile, so
// that a cancel can stop it.
PostOutcome PostWhileActive(NetworkShared& shared, const std::shared_ptr<httplib::Client>& client,
                            const std::string& base_url, const std::string& path,
                            const std::string& payload) {
  const std::shared_ptr<ActiveHttpCall> call = shared.active_call.Begin(client);
  KONFA_LOGD("Execute Network Request URL=%s%s", base_url, path);
  PostOutcome outcome;
  // Checked after registering: a cancel either sees this call or is seen here.
  if (shared.Stopped()) {
    KONFA_LOGD("Request cancelled before HTTP call: %s", base_url);
  } else {
    outcome.attempted = true;
    try {
      httplib::Result result = client->Post(path, payload, kJsonContentType);
      outcome.has_response = static_cast<bool>(result);
      KONFA_LOGI("send_with_content_provider error:%d resExist=%d",
                 static_cast<int>(result.error()), outcome.has_response ? 1 : 0);
      if (outcome.has_response) {
        outcome.status = result->status;
        outcome.body = std::move(result->body);
      }
    } catch (const std::exception& e) {
      KONFA_LOGE("Exception during HTTP request: %s", e.what());
      outcome.has_response = false;
    } catch (...) {
      KONFA_LOGE("Unknown exception during HTTP request");
      outcome.has_response = false;
    }
  }
  shared.active_call.End(call);
  return outcome;
}

// OnSuccess for status 200, OnFail with 200 for everything else.
void Deliver(PostOutcome outcome, const std::string& base_url, const std::string& key,
             const std::shared_ptr<INetworkCallback>& callback) {
  try {
    if (!outcome.has_response) {
      KONFA_LOGD("Network request failed for %s", base_url);
      ReportFailure(callback);
    } else if (NetworkCodeToKonfaCode(outcome.status) == 0) {
      callback->OnSuccess(std::move(outcome.body), key);
    } else {
      KONFA_LOGE("error_code=%d", outcome.status);
      ReportFailure(callback);
    }
  } catch (const std::exception& e) {
    KONFA_LOGE("Exception in callback execution: %s", e.what());
  } catch (...) {
    KONFA_LOGE("Unknown exception in callback execution");
  }
}

// True only when the service answered with status 200.
bool ExecuteNetworkRequest(NetworkShared& shared, const std::string& base_url,
                           const std::string& path, const std::string& payload,
                           const std::string& key,
                           const std::shared_ptr<INetworkCallback>& callback) {
  if (shared.is_destroyed) {
    KONFA_LOGD("Request aborted - object destroyed: %s", base_url);
    return false;
  }
  if (shared.is_cancelled) {
    KONFA_LOGD("Request aborted - cancelled: %s", base_url);
    return false;
  }
  if (!callback) {
    KONFA_LOGD("Request aborted - invalid callback: %s", base_url);
    return false;
  }
  const std::shared_ptr<httplib::Client> client = CreateClient(shared, base_url, callback);
  if (!client) return false;
  if (shared.Stopped()) {
    KONFA_LOGD("Request cancelled during setup: %s", base_url);
    return false;
  }
  PostOutcome outcome = PostWhileActive(shared, client, base_url, path, payload);
  if (!outcome.attempted) return false;
  if (shared.Stopped()) {
    KONFA_LOGD("Request completed but object destroyed/cancelled - skipping callback: %s",
               base_url);
    return false;
  }
  const bool succeeded = outcome.has_response && outcome.status == 200;
  Deliver(std::move(outcome), base_url, key, callback);
  return succeeded;
}

}  // namespace

NetworkImpl::NetworkImpl() : shared_(std::make_shared<NetworkShared>()) {
  KONFA_LOGD("NetworkImpl constructed");
}

NetworkImpl::~NetworkImpl() {
  KONFA_LOGD("NetworkImpl destructor started - no waiting design");
  shared_->is_destroyed = true;
  shared_->is_cancelled = true;
  CancelRequest();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  shared_->active_call.Clear();
  {
    std::lock_guard<std::mutex> lock(callback_mutex_);
    callback_.reset();
  }
  try {
    CleanupCompletedFuturesWithForce(true);
  } catch (...) {
    KONFA_LOGE("Exception during future cleanup in destructor");
  }
  KONFA_LOGD("NetworkImpl destructor completed immediately");
}

void NetworkImpl::Request(KNHostEnvironment host_environment, int /*kind*/,
                          const std::map<std::string, std::string>& /*headers*/,
                          const std::map<std::string, std::string>& /*extra*/,
                          const std::string& payload, const std::string& key,
                          std::weak_ptr<INetworkCallback> callback) {
  if (callback.expired()) return;
  if (shared_->is_destroyed) {
    KONFA_LOGW("NetworkImpl destroyed - ignoring request");
    return;
  }
  Send(host_environment, kPullPath, payload, key, std::move(callback));
}

void NetworkImpl::ReportRequest(KNHostEnvironment host_environment, int /*kind*/,
                                const std::map<std::string, std::string>& /*headers*/,
                                const std::map<std::string, std::string>& /*extra*/,
                                const std::string& payload,
                                std::weak_ptr<INetworkCallback> callback) {
  if (callback.expired()) return;
  if (shared_->is_destroyed) {
    KONFA_LOGW("NetworkImpl destroyed - ignoring report request");
    return;
  }
  Send(host_environment, kReportPath, payload, std::string(), std::move(callback));
}

void NetworkImpl::Send(KNHostEnvironment host_environment, const std::string& path,
                       const std::string& payload, const std::string& key,
                       std::weak_ptr<INetworkCallback> callback) {
  shared_->is_cancelled = false;  // every new request revives a cancelled network
  {
    std::lock_guard<std::mutex> lock(callback_mutex_);
    callback_ = std::move(callback);
  }
  StartNewRequestTask(GetBaseUrl(host_environment), path, payload, key);
}

std::string NetworkImpl::GetBaseUrl(KNHostEnvironment host_environment) {
  return NetworkSettings::BaseUrl(host_environment);
}

void NetworkImpl::CancelRequest() {
  KONFA_LOGD("Cancel request called - setting cancel flag");
  shared_->is_cancelled = true;
  try {
    if (shared_->active_call.StopInBackground()) KONFA_LOGD("Stopped active HTTP client");
  } catch (const std::exception& e) {
    KONFA_LOGE("Exception stopping HTTP client: %s", e.what());
  } catch (...) {
    KONFA_LOGE("Unknown exception stopping HTTP client");
  }
  {
    std::lock_guard<std::mutex> lock(callback_mutex_);
    callback_.reset();
  }
  KONFA_LOGD("Request cancellation completed");
}

void NetworkImpl::StartNewRequestTask(const std::string& base_url, const std::string& path,
                                      const std::string& payload, const std::string& key) {
  Task task{weak_from_this(), shared_, {}, base_url, path, payload, key};
  {
    std::lock_guard<std::mutex> lock(callback_mutex_);
    if (shared_->is_cancelled) {
      KONFA_LOGD("Task creation aborted - already cancelled");
      return;
    }
    task.callback = callback_;
  }
  NetworkTaskHandle handle;
  try {
    handle = StartNetworkTask([task = std::move(task)] { RunRequestTask(task); });
  } catch (const std::exception& e) {
    KONFA_LOGE("Failed to start network task: %s", e.what());
    return;
  }
  std::lock_guard<std::mutex> lock(futures_mutex_);
  futures_.push_back(std::move(handle));
}

void NetworkImpl::RunRequestTask(const Task& task) {
  try {
    if (task.shared->is_destroyed) {
      KONFA_LOGD("Async task aborted - object destroyed");
      return;
    }
    // Only a liveness check: the request itself must not keep the object
    // alive, so that releasing the object stops the request.
    if (task.owner.expired()) {
      KONFA_LOGD("Async task aborted - NetworkImpl object destroyed");
      return;
    }
    if (task.shared->is_cancelled) {
      KONFA_LOGD("Async task aborted - request cancelled for %s", task.base_url);
      return;
    }
    std::shared_ptr<INetworkCallback> callback = task.callback.lock();
    if (!callback) {
      KONFA_LOGD("Async task aborted - callback expired for %s", task.base_url);
      return;
    }
    KONFA_LOGD("Async task started for %s", task.base_url);
    ExecuteNetworkRequest(*task.shared, task.base_url, task.path, task.payload, task.key, callback);
    KONFA_LOGD("Async task completed for %s", task.base_url);
    if (task.shared->is_destroyed) return;
    // The last reference may go here: the destructor then runs on this
    // thread, and nothing in it waits for this task.
    if (std::shared_ptr<NetworkImpl> self = task.owner.lock()) {
      if (task.shared->is_destroyed) return;
      try {
        self->CleanupCompletedFuturesWithForce(false);
      } catch (...) {
        KONFA_LOGE("Exception during post-task cleanup");
      }
    }
  } catch (const std::exception& e) {
    KONFA_LOGE("Exception in async request task: %s", e.what());
  } catch (...) {
    KONFA_LOGE("Unknown exception in async request task");
  }
}

void NetworkImpl::CleanupCompletedFuturesWithForce(bool force) {
  std::lock_guard<std::mutex> lock(futures_mutex_);
  const size_t before = futures_.size();
  std::erase_if(futures_, [](const NetworkTaskHandle& handle) { return handle.IsReady(); });
  if (futures_.size() != before) {
    KONFA_LOGD("Immediate cleanup: removed %zu completed futures, %zu remaining",
               before - futures_.size(), futures_.size());
  }
  if (force && !futures_.empty()) {
    KONFA_LOGD("Forcefully clearing %zu remaining futures", futures_.size());
    futures_.clear();
  }
}

}  // namespace konfa
