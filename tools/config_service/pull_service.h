// What the local configuration service answers: a pull is opened (content
// type, envelope form, wrapped key, cipher text), its application and sign
// are checked, the items it selects are sealed under its own key; a report
// is taken as it is; a file download goes to the file endpoint. Content
// faults are applied here; the caller applies the transport fault it
// returns. Stateless; any thread.
#pragma once

#include <json/value.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/config_service/fault.h"
#include "tools/config_service/http_message.h"
#include "tools/config_service/service_crypto.h"

namespace config_service {

struct ServiceContext {
  std::string config_path;
  std::shared_ptr<const ServiceKey> key;
  std::string sign_word;
  std::optional<Fault> fault_override;  // wins over the file's and the pull's
  std::string files_dir;                // served under "/files/"; empty: none
  std::vector<int> http_ports;          // the plain listeners, for redirect_http
};

struct HandledRequest {
  HttpReply reply;
  Fault fault;  // its transport part is the caller's to apply
  int stall_seconds = 60;
  Json::Value record;  // what the request log keeps
};

// Answers the service gives in "ret_code" when it refuses a pull.
inline constexpr int kRetSignMismatch = 1001;
inline constexpr int kRetUnknownApp = 1002;
inline constexpr int kRetUnknownPullType = 1003;

HandledRequest HandleRequest(const HttpRequest& request, const ServiceContext& context);

// A plain-text refusal: `why` as the body and, after "refused: ", as the
// logged outcome.
void Refuse(HandledRequest* handled, int status, const std::string& why);

}  // namespace config_service
