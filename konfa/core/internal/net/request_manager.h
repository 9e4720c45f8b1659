// RequestManager: the configuration client's request queue. Pulls wait in
// arrival order and go out one at a time, once the data manager reports
// its load, through the injected network; each answer is opened, applied
// and reported to its request's listener, then the next one is sent.
// There is no thread of its own: sending runs on whichever thread finds
// the queue ready (a pull's caller, the loading thread, the network's
// completion thread, a switch's resume), as an iterative loop.
//
// Thread-safe, shared-owned (Create). One reader/writer lock guards the
// queue, the request in flight and the collaborators; it is never held
// while another object is called. Every request gets exactly one outcome:
//   0 applied; 102 environment or host environment changed; 103 user
//   changed; 200 ret_code not 0; 201 empty answer; 202 answer or key
//   undecodable, or the cache step failed; 400 wrapped key not 128 bytes;
//   500 destroyed; 501 a collaborator missing or sending threw; any other
//   code is the network's own.
// Listeners run with no lock held and may queue a pull and wait for it;
// once Destroy has returned none runs on another thread and none is told.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "konfa/core/internal/data/data_manager.h"
#include "konfa/core/internal/konfa_setting.h"
#include "konfa/core/internal/net/konfa_request.h"
#include "konfa/core/internal/util/call_gate.h"
#include "konfa/core/konfa_interfaces.h"

namespace konfa {

// Result codes of the request manager (beside the envelope's).
inline constexpr int32_t kResultOk = 0;
inline constexpr int32_t kResultEnvironmentChanged = 102;
inline constexpr int32_t kResultUserChanged = 103;
inline constexpr int32_t kResultUndecodable = 202;
inline constexpr int32_t kResultDestroyed = 500;
inline constexpr int32_t kResultNotReady = 501;

class RequestManager : public ILocalDataInitListener,
                       public std::enable_shared_from_this<RequestManager> {
 public:
  static std::shared_ptr<RequestManager> Create(std::shared_ptr<KonfaSetting> setting,
                                                std::shared_ptr<DataManager> data_manager,
                                                std::shared_ptr<INetwork> network);
  RequestManager(const RequestManager&) = delete;
  RequestManager& operator=(const RequestManager&) = delete;
  ~RequestManager() override;

  // Registers with the data manager, whose first successful load report
  // opens the gate.
  void Init();

  // Queue one pull and send it when its turn comes. False when refused
  // (destroyed, no collaborators, or building the request threw): its
  // listener is then never told.
  bool RequestFullRemoteData(int32_t trigger, std::map<std::string, std::string> params,
                             std::weak_ptr<IRequestFullResultListener> listener);
  bool RequestBatchRemoteData(std::vector<int64_t> scene_ids,
                              std::map<std::string, std::string> params,
                              std::weak_ptr<IRequestBatchResultListener> listener);
  bool RequestRemoteDataByKeys(std::vector<std::string> keys,
                               std::map<std::string, std::string> params,
                               std::weak_ptr<IRequestSingleResultListener> listener);

  // Asks the network to give up its requests and ends the one in flight
  // at once with `code` (the network may never answer a cancelled one);
  // an answer that still comes is ignored.
  void CancelRequest(int32_t code);

  // While paused (counted), nothing new is sent; resuming sends what waits.
  void PauseSending();
  void ResumeSending();

  // Fails the request in flight, then every queued one, with 500 (after
  // releasing the lock), then waits for listeners still being told on
  // other threads; every entry point refuses from then on. Safe to call
  // twice and from a listener (which is not waited for).
  void Destroy();

  // The data manager's load report (through the proxy).
  void OnLocalDataInitComplete(int code) override;

 private:
  class Proxy;
  class SendCallback;
  struct Collaborators {
    std::shared_ptr<KonfaSetting> setting;
    std::shared_ptr<DataManager> data_manager;
    std::shared_ptr<INetwork> network;
  };
  struct InFlight {
    std::shared_ptr<IKonfaRequest> request;
    uint64_t id = 0;
    // What the network holds weakly; dropped when the request ends, so a
    // late answer finds it expired.
    std::shared_ptr<SendCallback> callback;
  };

  RequestManager(std::shared_ptr<KonfaSetting> setting, std::shared_ptr<DataManager> data_manager,
                 std::shared_ptr<INetwork> network);

  template <typename MakeRequest>
  bool Submit(const char* operation, MakeRequest make);
  bool EnqueueRequest(std::shared_ptr<IKonfaRequest> request);
  void TriggerRequestTask();
  bool TakeNext(std::shared_ptr<IKonfaRequest>& request, uint64_t& id);
  void SendPullRequestTask(const std::shared_ptr<IKonfaRequest>& request, uint64_t id);
  void SendSealed(const std::shared_ptr<IKonfaRequest>& request, uint64_t id,
                  const Collaborators& parts);
  void FillArgumentForRequest(IKonfaRequest& request, DataManager& data_manager);

  // From the per-send callbacks.
  bool AcceptsAnswers() const;
  void OnAnswer(uint64_t id, const std::string& sent_key, uint64_t generation,
                std::string response, std::string key);
  void OnNetworkFail(uint64_t id, NetworkResult result);
  void HandleSuccess(uint64_t id, const std::shared_ptr<IKonfaRequest>& request,
                     const std::string& response, const std::string& key, uint64_t generation);
  int32_t GuardCode(const IKonfaRequest& request, const KonfaSetting& setting, bool answer) const;
  // The pull's result list: `updates` (the applied response's op 1 items,
  // in order) where the response has op 1, the cached item for op 0.
  std::vector<std::shared_ptr<KonfaData>> BuildResults(
      const KonfaPullResponse& response, std::vector<std::shared_ptr<KonfaData>> updates,
      DataManager& data_manager);

  // End request `id` if it is still the one in flight: clear, report, pump.
  void FailRequest(uint64_t id, int32_t code);
  void SucceedRequest(uint64_t id, std::vector<std::shared_ptr<KonfaData>> items);
  std::shared_ptr<IKonfaRequest> FinishCurrent(uint64_t id);
  void Report(IKonfaRequest& request, int32_t code,
              std::vector<std::shared_ptr<KonfaData>>* items);

  Collaborators GetCollaborators() const;

  std::shared_ptr<Proxy> proxy_;
  // Every listener is told through it; Destroy closes it.
  CallGate reports_;
  mutable std::shared_mutex mutex_;
  // Guarded by mutex_.
  Collaborators parts_;
  std::deque<std::shared_ptr<IKonfaRequest>> queue_;
  InFlight current_;
  uint64_t last_id_ = 0;
  int paused_ = 0;

  std::atomic<bool> is_requesting_{false};
  std::atomic<bool> is_destroyed_{false};
  std::atomic<bool> is_local_data_inited_{false};
};

}  // namespace konfa
