#include "konfa/core/internal/net/request_manager.h"

#include <exception>
#include <mutex>
#include <utility>

#include "konfa/core/internal/encryption/request_envelope.h"
#include "konfa/core/internal/net/konfa_request_factory.h"
#include "konfa/core/internal/util/log.h"
#include "konfa/core/internal/util/log_exceptions.h"
#include "konfa_service_settings.h"

namespace konfa {
namespace {

using ReadLock = std::shared_lock<std::shared_mutex>;
using WriteLock = std::unique_lock<std::shared_mutex>;

// The manager whose send loop runs lower on this thread's stack: a request
// ending inside it (a synchronous answer or failure) leaves the next send
// to that loop instead of recursing.
thread_local const RequestManager* tls_sending = nullptr;

class ScopedSending {
 public:
  explicit ScopedSending(const RequestManager* manager) : saved_(tls_sending) {
    tls_sending = manager;
  }
  ~ScopedSending() { tls_sending = saved_; }
  ScopedSending(const ScopedSending&) = delete;
  ScopedSending& operator=(const ScopedSending&) = delete;

 private:
  const RequestManager* saved_;
};

}  // namespace

// The data manager's handle on the manager, held weakly there.
class RequestManager::Proxy : public ILocalDataInitListener {
 public:
  explicit Proxy(std::weak_ptr<RequestManager> owner) : owner_(std::move(owner)) {}

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    owner_.reset();
  }

  void OnLocalDataInitComplete(int code) override {
    KONFA_LOGI("Proxy::OnLocalDataInitComplete");
    std::shared_ptr<RequestManager> owner;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      owner = owner_.lock();
    }
    if (!owner) {
      KONFA_LOGE("owner_ is null in OnLocalDataInitComplete");
      return;
    }
    if (owner->is_destroyed_) {
      KONFA_LOGW("RequestManager owner has been destroyed");
      return;
    }
    KONFA_LOG_EXCEPTIONS("Proxy::OnLocalDataInitComplete", owner->OnLocalDataInitComplete(code));
  }

 private:
  std::mutex mutex_;
  std::weak_ptr<RequestManager> owner_;
};

// The network's callback for one send: it knows which request it answers,
// the key it was sent with and the storage generation it was sent under.
class RequestManager::SendCallback : public INetworkCallback {
 public:
  SendCallback(std::weak_ptr<RequestManager> owner, uint64_t id, std::string key,
               uint64_t generation)
      : owner_(std::move(owner)), id_(id), key_(std::move(key)), generation_(generation) {}

  void OnSuccess(std::string response, std::string key) override {
    KONFA_LOGI("Proxy::OnSuccess");
    const std::shared_ptr<RequestManager> owner = Owner("owner_ is null in OnSuccess");
    if (!owner) return;
    KONFA_LOG_EXCEPTIONS("Proxy::OnSuccess", owner->OnAnswer(id_, key_, generation_,
                                                             std::move(response), std::move(key)));
  }

  void OnFail(NetworkResult result) override {
    KONFA_LOGI("OnFail");
    const std::shared_ptr<RequestManager> owner = Owner("owner_ is null in OnFail");
    if (!owner) return;
    KONFA_LOG_EXCEPTIONS("Proxy::OnFail", owner->OnNetworkFail(id_, std::move(result)));
  }

 private:
  std::shared_ptr<RequestManager> Owner(const char* gone_message) const {
    std::shared_ptr<RequestManager> owner = owner_.lock();
    if (!owner) {
      KONFA_LOGE(gone_message);
      return nullptr;
    }
    if (owner->is_destroyed_) {
      KONFA_LOGW("RequestManager owner has been destroyed");
      return nullptr;
    }
    return owner;
  }

  const std::weak_ptr<RequestManager> owner_;
  const uint64_t id_;
  const std::string key_;
  const uint64_t generation_;
};

std::shared_ptr<RequestManager> RequestManager::Create(std::shared_ptr<KonfaSetting> setting,
                                                       std::shared_ptr<DataManager> data_manager,
                                                       std::shared_ptr<INetwork> network) {
  std::shared_ptr<RequestManager> manager(
      new RequestManager(std::move(setting), std::move(data_manager), std::move(network)));
  manager->proxy_ = std::make_shared<Proxy>(manager);
  return manager;
}

RequestManager::RequestManager(std::shared_ptr<KonfaSetting> setting,
                               std::shared_ptr<DataManager> data_manager,
                               std::shared_ptr<INetwork> network)
    : parts_{std::move(setting), std::move(data_manager), std::move(network)} {}

RequestManager::~RequestManager() = default;

RequestManager::Collaborators RequestManager::GetCollaborators() const {
  ReadLock lock(mutex_);
  return parts_;
}

void RequestManager::Init() {
  KONFA_LOGI("RequestManager init");
  if (is_destroyed_) {
    KONFA_LOGW("RequestManager already destroyed in Init");
    return;
  }
  const std::shared_ptr<DataManager> data_manager = GetCollaborators().data_manager;
  if (!data_manager || !proxy_) {
    KONFA_LOGE("RequestManager components are null in Init");
    return;
  }
  KONFA_LOG_EXCEPTIONS("Init", data_manager->AddLocalDataInitListener(proxy_));
}

template <typename MakeRequest>
bool RequestManager::Submit(const char* operation, MakeRequest make) {
  if (is_destroyed_) {
    KONFA_LOGW("RequestManager already destroyed");
    return false;
  }
  const Collaborators parts = GetCollaborators();
  if (!parts.setting || !parts.data_manager) {
    KONFA_LOGE("RequestManager components are null");
    return false;
  }
  try {
    std::shared_ptr<IKonfaRequest> request = make(*parts.setting, parts.data_manager.get());
    if (!EnqueueRequest(std::move(request))) return false;
  } catch (const std::exception& e) {
    KONFA_LOGE("Exception in %s: %s", operation, e.what());
    return false;
  } catch (...) {
    KONFA_LOGE("Unknown exception in %s", operation);
    return false;
  }
  TriggerRequestTask();
  return true;
}

bool RequestManager::RequestFullRemoteData(int32_t trigger,
                                           std::map<std::string, std::string> params,
                                           std::weak_ptr<IRequestFullResultListener> listener) {
  KONFA_LOGI("Request full");
  return Submit("RequestFullRemoteData", [&](const KonfaSetting& setting, DataManager* data) {
    return CreateFullRequest(setting, trigger, std::move(params), std::move(listener), data);
  });
}

bool RequestManager::RequestBatchRemoteData(std::vector<int64_t> scene_ids,
                                            std::map<std::string, std::string> params,
                                            std::weak_ptr<IRequestBatchResultListener> listener) {
  KONFA_LOGI("Request batch");
  return Submit("RequestBatchRemoteData", [&](const KonfaSetting& setting, DataManager* data) {
    return CreateBatchRequest(setting, scene_ids, std::move(params), std::move(listener), data);
  });
}

bool RequestManager::RequestRemoteDataByKeys(std::vector<std::string> keys,
                                             std::map<std::string, std::string> params,
                                             std::weak_ptr<IRequestSingleResultListener> listener) {
  KONFA_LOGI("Request single");
  return Submit("RequestRemoteDataByKeys", [&](const KonfaSetting& setting, DataManager* data) {
    return CreateRequestByKeys(setting, keys, std::move(params), std::move(listener), data);
  });
}

bool RequestManager::EnqueueRequest(std::shared_ptr<IKonfaRequest> request) {
  if (!request) {
    KONFA_LOGE("request is null");
    return false;
  }
  WriteLock lock(mutex_);
  // Tested under the lock that Destroy takes: a pull is either queued
  // before Destroy (and failed by it) or refused.
  if (is_destroyed_) {
    KONFA_LOGW("RequestManager already destroyed");
    return false;
  }
  queue_.push_back(std::move(request));
  return true;
}

void RequestManager::TriggerRequestTask() {
  if (is_destroyed_) return;
  if (tls_sending == this) return;
  ScopedSending sending(this);
  std::shared_ptr<IKonfaRequest> request;
  uint64_t id = 0;
  while (TakeNext(request, id)) {
    try {
      SendPullRequestTask(request, id);
    } catch (const std::exception& e) {
      KONFA_LOGE("Exception in SendRequestTask: %s", e.what());
      FailRequest(id, kResultNotReady);
    } catch (...) {
      KONFA_LOGE("Unknown exception in SendRequestTask");
      FailRequest(id, kResultNotReady);
    }
  }
}

bool RequestManager::TakeNext(std::shared_ptr<IKonfaRequest>& request, uint64_t& id) {
  WriteLock lock(mutex_);
  if (is_destroyed_ || !is_local_data_inited_ || is_requesting_ || paused_ > 0 || queue_.empty()) {
    return false;
  }
  request = std::move(queue_.front());
  queue_.pop_front();
  id = ++last_id_;
  current_ = InFlight{request, id, nullptr};
  is_requesting_ = true;
  return true;
}

void RequestManager::SendPullRequestTask(const std::shared_ptr<IKonfaRequest>& request,
                                         uint64_t id) {
  if (is_destroyed_) {
    KONFA_LOGW("RequestManager already destroyed");
    return;
  }
  KONFA_LOGD("Send request task");
  const Collaborators parts = GetCollaborators();
  if (!parts.setting || !parts.data_manager || !parts.network || !proxy_) {
    KONFA_LOGE("RequestManager components are null");
    FailRequest(id, kResultNotReady);
    return;
  }
  try {
    SendSealed(request, id, parts);
  } catch (const std::exception& e) {
    KONFA_LOGE("Exception in SendPullRequestTask: %s", e.what());
    FailRequest(id, kResultNotReady);
  } catch (...) {
    KONFA_LOGE("Unknown exception in SendPullRequestTask");
    FailRequest(id, kResultNotReady);
  }
}

void RequestManager::SendSealed(const std::shared_ptr<IKonfaRequest>& request, uint64_t id,
                                const Collaborators& parts) {
  // Read before the guards: a switch after this point makes the answer
  // stale, one before it fails the guards.
  const uint64_t generation = parts.data_manager->GetStorageGeneration();
  if (const int32_t code = GuardCode(*request, *parts.setting, /*answer=*/false)) {
    FailRequest(id, code);
    return;
  }
  FillArgumentForRequest(*request, *parts.data_manager);
  // An empty text (a failed encoding) is sealed and sent as it is.
  const SealedPullRequest sealed =
      SealPullRequest(request->GetRequestJsonString(), build_settings::kServicePublicKeyPem);
  if (sealed.code != kEnvelopeOk) {
    OnNetworkFail(id, NetworkResult(sealed.code, std::string()));
    return;
  }
  auto callback = std::make_shared<SendCallback>(weak_from_this(), id, sealed.key, generation);
  {
    WriteLock lock(mutex_);
    // Ended meanwhile (cancelled by a switch, or destroyed): send nothing.
    if (!current_.request || current_.id != id) return;
    current_.callback = callback;
  }
  parts.network->Request(static_cast<KNHostEnvironment>(request->GetHostEnvironment()), 1,
                         {{"content-type", "application/json"}}, {}, sealed.envelope, sealed.key,
                         callback);
}

void RequestManager::FillArgumentForRequest(IKonfaRequest& request, DataManager& data_manager) {
  KONFA_LOG_EXCEPTIONS("FillArgumentForRequest", request.SetContext(data_manager.GetContext()));
}

int32_t RequestManager::GuardCode(const IKonfaRequest& request, const KonfaSetting& setting,
                                  bool answer) const {
  const bool user_changed = setting.GetUserId() != request.GetUserId();
  const bool environment_changed = setting.GetLogicEnvironment() != request.GetEnv() ||
                                   setting.GetHostEnvironment() != request.GetHostEnvironment();
  // Sending tests the user first, the answer the environment first.
  if (user_changed && !answer) {
    KONFA_LOGW("User changed since the request was made");
    return kResultUserChanged;
  }
  if (environment_changed) {
    KONFA_LOGW("Environment changed since the request was made");
    return kResultEnvironmentChanged;
  }
  if (user_changed) {
    KONFA_LOGW("User changed since the request was made");
    return kResultUserChanged;
  }
  return kResultOk;
}

bool RequestManager::AcceptsAnswers() const {
  if (is_destroyed_) {
    KONFA_LOGW("RequestManager already destroyed");
    return false;
  }
  if (!is_local_data_inited_) {
    KONFA_LOGW("is_local_data_inited_ = false");
    return false;
  }
  return true;
}

void RequestManager::OnAnswer(uint64_t id, const std::string& sent_key, uint64_t generation,
                              std::string response, std::string key) {
  if (!AcceptsAnswers()) return;
  std::shared_ptr<IKonfaRequest> request;
  {
    ReadLock lock(mutex_);
    if (current_.request && current_.id == id) request = current_.request;
  }
  if (!request) {
    KONFA_LOGW("Answer of a request that is no longer in flight, ignored");
    return;
  }
  if (key.empty()) {
    KONFA_LOGD("Event report answered");
    SucceedRequest(id, {});
    return;
  }
  if (key != sent_key) {
    KONFA_LOGE("The answer's key is not the one its request was sent with");
    FailRequest(id, kResultUndecodable);
    return;
  }
  HandleSuccess(id, request, response, key, generation);
}

void RequestManager::HandleSuccess(uint64_t id, const std::shared_ptr<IKonfaRequest>& request,
                                   const std::string& response, const std::string& key,
                                   uint64_t generation) {
  const Collaborators parts = GetCollaborators();
  if (!parts.setting || !parts.data_manager) {
    KONFA_LOGE("RequestManager components are null");
    FailRequest(id, kResultNotReady);
    return;
  }
  try {
    if (const int32_t code = GuardCode(*request, *parts.setting, /*answer=*/true)) {
      FailRequest(id, code);
      return;
    }
    KonfaPullResponse decoded;
    const int32_t opened = OpenPullAnswer(response, key, decoded);
    if (opened != kEnvelopeOk) {
      FailRequest(id, opened);
      return;
    }
    std::vector<std::shared_ptr<KonfaData>> updates;
    switch (parts.data_manager->HandleResponseData(decoded, generation, &updates)) {
      case DataManager::ApplyResult::kApplied:
        break;
      case DataManager::ApplyResult::kCacheFailed:
        FailRequest(id, kResultUndecodable);
        return;
      case DataManager::ApplyResult::kStaleGeneration:
        FailRequest(id, parts.setting->GetUserId() != request->GetUserId()
                            ? kResultUserChanged
                            : kResultEnvironmentChanged);
        return;
    }
    if (dynamic_cast<KonfaRequestForFull*>(request.get()) != nullptr) {
      parts.data_manager->NotifyAllDataUpdated();
    }
    SucceedRequest(id, BuildResults(decoded, std::move(updates), *parts.data_manager));
  } catch (const std::exception& e) {
    KONFA_LOGE("Exception in HandleSuccess: %s", e.what());
    FailRequest(id, kResultUndecodable);
  } catch (...) {
    KONFA_LOGE("Unknown exception in HandleSuccess");
    FailRequest(id, kResultUndecodable);
  }
}

std::vector<std::shared_ptr<KonfaData>> RequestManager::BuildResults(
    const KonfaPullResponse& response, std::vector<std::shared_ptr<KonfaData>> updates,
    DataManager& data_manager) {
  std::vector<std::shared_ptr<KonfaData>> items;
  items.reserve(response.configs.value.size());
  // The applied response decoded every op 1 entry, in this order.
  auto next_update = updates.begin();
  for (const Config& entry : response.configs.value) {
    if (entry.op.value == 1) {
      if (next_update != updates.end()) items.push_back(std::move(*next_update++));
    } else if (entry.op.value == 0) {
      if (auto cached = data_manager.GetDataByKey(entry.key.value)) {
        items.push_back(std::move(cached));
      }
    }
  }
  return items;
}

void RequestManager::OnNetworkFail(uint64_t id, NetworkResult result) {
  if (!AcceptsAnswers()) return;
  KONFA_LOGI("OnFail, error_code=[%d] error_message=[%s]", static_cast<int>(result.code),
             result.message);
  FailRequest(id, result.code);
}

std::shared_ptr<IKonfaRequest> RequestManager::FinishCurrent(uint64_t id) {
  WriteLock lock(mutex_);
  if (!current_.request || current_.id != id) return nullptr;
  std::shared_ptr<IKonfaRequest> request = std::move(current_.request);
  current_ = InFlight{};
  is_requesting_ = false;
  return request;
}

void RequestManager::FailRequest(uint64_t id, int32_t code) {
  if (std::shared_ptr<IKonfaRequest> request = FinishCurrent(id)) {
    Report(*request, code, nullptr);
  }
  TriggerRequestTask();
}

void RequestManager::SucceedRequest(uint64_t id, std::vector<std::shared_ptr<KonfaData>> items) {
  if (std::shared_ptr<IKonfaRequest> request = FinishCurrent(id)) {
    Report(*request, kResultOk, &items);
  }
  TriggerRequestTask();
}

void RequestManager::Report(IKonfaRequest& request, int32_t code,
                            std::vector<std::shared_ptr<KonfaData>>* items) {
  const CallGate::Pass pass = reports_.Enter();
  if (!pass) return;  // destroyed: nobody is told any more
  // Not inside this thread's send loop while the listener runs: a pull it
  // queues is sent at once, so it may wait for that pull's outcome.
  ScopedSending listener_runs(nullptr);
  if (items != nullptr) {
    KONFA_LOG_EXCEPTIONS("OnRequestSuccess", request.OnRequestSuccess(code, std::move(*items)));
  } else {
    KONFA_LOG_EXCEPTIONS("HandleFail", request.OnRequestFail(code));
  }
}

void RequestManager::OnLocalDataInitComplete(int code) {
  if (is_destroyed_) {
    KONFA_LOGW("RequestManager already destroyed");
    return;
  }
  if (code != 0) {
    KONFA_LOGE("Fail, error_code=[%d]", code);
    return;
  }
  KONFA_LOGI("Success");
  is_local_data_inited_ = true;
  TriggerRequestTask();
}

void RequestManager::CancelRequest(int32_t code) {
  if (is_destroyed_) {
    KONFA_LOGW("RequestManager already destroyed");
    return;
  }
  if (const std::shared_ptr<INetwork> network = GetCollaborators().network) {
    KONFA_LOG_EXCEPTIONS("CancelRequest", network->CancelRequest());
  } else {
    KONFA_LOGW("network_ is null");
  }
  uint64_t id = 0;
  {
    ReadLock lock(mutex_);
    if (current_.request) id = current_.id;
  }
  // The network may never answer a cancelled request: end it here.
  if (id != 0) {
    KONFA_LOGI("Request in flight given up, code=[%d]", static_cast<int>(code));
    FailRequest(id, code);
  }
}

void RequestManager::PauseSending() {
  WriteLock lock(mutex_);
  ++paused_;
}

void RequestManager::ResumeSending() {
  {
    WriteLock lock(mutex_);
    if (paused_ > 0) --paused_;
  }
  TriggerRequestTask();
}

void RequestManager::Destroy() {
  InFlight current;
  std::deque<std::shared_ptr<IKonfaRequest>> queued;
  Collaborators parts;
  {
    WriteLock lock(mutex_);
    if (is_destroyed_) return;
    is_destroyed_ = true;
    current = std::exchange(current_, InFlight{});
    queued.swap(queue_);
    is_requesting_ = false;
    parts = std::exchange(parts_, Collaborators{});
  }
  proxy_->Clear();
  if (parts.network) KONFA_LOG_EXCEPTIONS("CancelRequest", parts.network->CancelRequest());
  // Listeners are told with no lock held: they may call back in (and are
  // refused).
  if (current.request) Report(*current.request, kResultDestroyed, nullptr);
  for (const auto& request : queued) Report(*request, kResultDestroyed, nullptr);
  // Outcomes being told on other threads end before Destroy returns.
  reports_.Close();
  if (parts.data_manager) {
    KONFA_LOG_EXCEPTIONS("RemoveLocalDataInitListener",
                         parts.data_manager->RemoveLocalDataInitListener(proxy_.get()));
  }
  KONFA_LOGI("Destroy complete");
}

}  // namespace konfa
