/*
 * Gives access to the pull message that the factory filled, turns it into JSON and passes the
 * outcome on once. OnRequestSuccess and OnRequestFail compete for one shared flag, and the winner
 * calls the Deliver method of the concrete kind. The report kind encodes its own message instead
 * of the pull.
 */
#include "konfa/core/internal/net/konfa_request.h"

#include <utility>

#include "konfa/core/internal/net/protocol_encode.h"
#include "konfa/core/internal/util/log.h"

namespace konfa {

void KonfaRequest::SetContext(const std::string& context) {
  pull_request_.context.value = context;
}

void KonfaRequest::SetCustomProperties(std::map<std::string, std::string> properties) {
  pull_request_.pullParams.value.customProperties.value = std::move(properties);
}

std::string KonfaRequest::GetUserId() const {
  return pull_request_.pullParams.value.properties.value.guid.value;
}

std::string KonfaRequest::GetEnv() const { return pull_request_.env.value; }

int32_t KonfaRequest::GetPullType() const { return pull_request_.pullType.value; }

std::vector<std::string> KonfaRequest::GetKeys() const {
  return pull_request_.pullParams.value.keys.value;
}

// When encoding fails, whatever was written to json is dropped, so a caller sees either the
// complete text or an empty string.
std::string KonfaRequest::GetRequestJsonString() const {
  std::string json;
  if (!EncodeKonfaPullRequest(pull_request_, json)) {
    KONFA_LOGE("EncodeKonfaPullRequest fail");
    return std::string();
  }
  return json;
}

int32_t KonfaRequest::GetHostEnvironment() const { return pull_request_.host_environment; }

void KonfaRequest::OnRequestSuccess(int32_t code, std::vector<std::shared_ptr<KonfaData>> items) {
  // exchange sets the flag and returns its old value in one atomic step, so of two racing outcomes
  // just one reads false and goes on.
  if (reported_.exchange(true)) return;
  DeliverSuccess(code, std::move(items));
}

void KonfaRequest::OnRequestFail(int32_t code) {
  if (reported_.exchange(true)) return;
  DeliverFail(code);
}

std::string KonfaRequestForReport::GetRequestJsonString() const {
  std::string json;
  if (!EncodeKonfaReportRequest(report_request(),
                                json)) {
    KONFA_LOGE("EncodeKonfaReportRequest fail(cancel active user report)");
    return std::string();
  }
  return json;
}

int32_t KonfaRequestForReport::GetHostEnvironment() const {
  return report_request().host_environment;
}

}  // namespace konfa
