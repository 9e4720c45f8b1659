// One pull waiting in the request manager's queue: the filled pull message,
// the server set it goes to, and a weak reference to the listener told its
// outcome. The factory (konfa_request_factory) builds and fills them.
//
// Threads: a request is filled on the caller's thread, then touched only
// by the request manager. Its outcome is reported once: the first
// OnRequestSuccess or OnRequestFail wins, later ones do nothing, from any
// thread. A listener that is gone swallows the outcome.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "konfa/core/internal/net/protocol_messages.h"
#include "konfa/core/konfa_interfaces.h"

namespace konfa {

class IKonfaRequest {
 public:
  virtual ~IKonfaRequest() = default;

  virtual void SetContext(const std::string& context) = 0;
  virtual void SetCustomProperties(std::map<std::string, std::string> properties) = 0;
  // "guid" and "env": the user and environment the request was made for.
  virtual std::string GetUserId() const = 0;
  virtual std::string GetEnv() const = 0;
  virtual int32_t GetPullType() const = 0;
  virtual std::vector<std::string> GetKeys() const = 0;
  // The JSON text to send; empty when encoding fails.
  virtual std::string GetRequestJsonString() const = 0;
  // 0 production, 1 test, 2 pre-release.
  virtual int32_t GetHostEnvironment() const = 0;
  virtual void OnRequestSuccess(int32_t code, std::vector<std::shared_ptr<KonfaData>> items) = 0;
  virtual void OnRequestFail(int32_t code) = 0;
};

class KonfaRequest : public IKonfaRequest {
 public:
  void SetContext(const std::string& context) override;
  void SetCustomProperties(std::map<std::string, std::string> properties) override;
  std::string GetUserId() const override;
  std::string GetEnv() const override;
  int32_t GetPullType() const override;
  std::vector<std::string> GetKeys() const override;
  std::string GetRequestJsonString() const override;
  int32_t GetHostEnvironment() const override;
  // Report once; the kind's Deliver* runs only for the first outcome.
  void OnRequestSuccess(int32_t code, std::vector<std::shared_ptr<KonfaData>> items) final;
  void OnRequestFail(int32_t code) final;

  KonfaPullRequest& pull_request() { return pull_request_; }
  const KonfaPullRequest& pull_request() const { return pull_request_; }
  KonfaReportRequest& report_request() { return report_request_; }
  const KonfaReportRequest& report_request() const { return report_request_; }

 protected:
  virtual void DeliverSuccess(int32_t code, std::vector<std::shared_ptr<KonfaData>> items) = 0;
  virtual void DeliverFail(int32_t code) = 0;

 private:
  KonfaPullRequest pull_request_;
  KonfaReportRequest report_request_;
  std::atomic<bool> reported_{false};
};

// A pull that reports to a listener it holds weakly.
template <typename Listener>
class KonfaListenedRequest : public KonfaRequest {
 public:
  void SetListener(std::weak_ptr<Listener> listener) { listener_ = std::move(listener); }

 protected:
  void DeliverSuccess(int32_t code, std::vector<std::shared_ptr<KonfaData>> items) override {
    if (auto listener = listener_.lock()) listener->OnSuccess(code, std::move(items));
  }
  void DeliverFail(int32_t code) override {
    if (auto listener = listener_.lock()) listener->OnFail(code);
  }

 private:
  std::weak_ptr<Listener> listener_;
};

class KonfaRequestForFull : public KonfaListenedRequest<IRequestFullResultListener> {
 public:
  // Why the pull runs (0 start, 1 periodic, 2 network regained, 4 host);
  // kept, never read.
  void SetTriggerType(int32_t trigger) { trigger_type_ = trigger; }
  int32_t trigger_type() const { return trigger_type_; }

 private:
  int32_t trigger_type_ = 0;
};

class KonfaRequestForBatch : public KonfaListenedRequest<IRequestBatchResultListener> {};
class KonfaRequestForSingle : public KonfaListenedRequest<IRequestSingleResultListener> {};

// An event report. Nothing in the client creates one; the kind completes
// the request interface (its text and server set come from the report).
class KonfaRequestForReport : public KonfaRequest {
 public:
  std::string GetRequestJsonString() const override;
  int32_t GetHostEnvironment() const override;

 protected:
  void DeliverSuccess(int32_t, std::vector<std::shared_ptr<KonfaData>>) override {}
  void DeliverFail(int32_t) override {}
};

}  // namespace konfa
