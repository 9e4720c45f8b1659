// Wire records of the configuration service: the pull request, the event
// report, the decrypted pull response and the item value object. Every
// member carries its JSON key name (set here, once); members without a key
// never reach the wire. Plain records, copied freely; not synchronised.
// The request factory fills the requests, protocol_encode writes them and
// protocol_decode reads answers back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "konfa/core/json_property.h"
#include "konfa/core/konfa_types.h"

namespace konfa {

using StringMap = std::map<std::string, std::string>;

// Device, user and application properties sent with every pull.
struct KonfaProperties {
  JsonProperty<int32_t> platform{"platform", -1};  // written unsigned: -1 is 4294967295
  JsonProperty<std::string> language{"language"};
  JsonProperty<std::string> sdkVersion{"sdkVersion"};
  JsonProperty<std::string> guid{"guid"};  // user id
  JsonProperty<std::string> lumid{"lumid"};  // device identifier
  JsonProperty<std::string> appVersion{"appVersion"};
  JsonProperty<std::string> osVersion{"osVersion"};
  JsonProperty<std::string> bundleId{"bundleId"};
};

// What one pull asks for.
struct KonfaPullParams {
  JsonProperty<std::vector<int64_t>> groupIDs{"groupIDs"};  // scene ids (pullType 2)
  JsonProperty<std::vector<std::string>> keys{"keys"};      // requested keys (pullType 3)
  JsonProperty<KonfaProperties> properties{"properties"};
  JsonProperty<StringMap> customProperties{"customProperties"};
  JsonProperty<bool> isDebugPackage{"isDebugPackage", false};
};

// Experiment parameters, copied from the host's experiment settings.
struct KonfaZelBizParams {
  JsonProperty<std::string> sdk_version{"sdk_version"};
  JsonProperty<StringMap> model_server_params{"model_server_params"};
  JsonProperty<StringMap> extra_params{"extra_params"};
};

struct KonfaSystemBizParams {
  JsonProperty<KonfaZelBizParams> zelBizParams{"zelBizParams"};
};

// Pull types.
inline constexpr int32_t kPullTypeScene = 2;
inline constexpr int32_t kPullTypeKeys = 3;
inline constexpr int32_t kPullTypeFull = 4;

// The experiment system: the only one that sends experiment parameters.
inline constexpr int32_t kExperimentSystemId = 10013;

// The body of one pull, before sealing.
struct KonfaPullRequest {
  JsonProperty<int32_t> systemID{"systemID", 0};
  JsonProperty<std::string> appID{"appID"};
  JsonProperty<int32_t> target{"target", 0};  // written unsigned
  JsonProperty<std::string> sign{"sign"};
  JsonProperty<int64_t> timestamp{"timestamp", 0};  // whole seconds since 1970
  JsonProperty<int32_t> pullType{"pullType", 0};
  JsonProperty<KonfaPullParams> pullParams{"pullParams"};
  JsonProperty<std::string> env{"env"};
  JsonProperty<std::string> taskChecksum{"taskChecksum"};
  JsonProperty<std::string> context{"context"};  // of the last applied response
  JsonProperty<KonfaSystemBizParams> systemBizParams{"systemBizParams"};
  JsonProperty<int32_t> configType{"configType", 0};  // 2 switch, 3 config
  // Where the request goes (0 production, 1 test, 2 pre-release).
  int32_t host_environment = 0;
};

// One reported configuration update.
struct KonfaConfigUpdateInfo {
  JsonProperty<std::string> config_key{"config_key"};
  JsonProperty<int64_t> config_version{"config_version", 0};
  JsonProperty<int64_t> update_time{"update_time", 0};
};

// An event report. event_type and event_value stay in the record only: the
// encoder writes 1 and the update list under those keys.
struct KonfaReportRequest {
  JsonProperty<int32_t> system_id{"system_id", 0};
  JsonProperty<std::string> app_id{"app_id"};
  JsonProperty<std::string> sign{"sign"};
  JsonProperty<int64_t> timestamp{"timestamp", 0};
  JsonProperty<std::string> guid{"guid"};
  JsonProperty<std::string> lumid{"lumid"};
  JsonProperty<std::string> event_type{"event_type"};
  JsonProperty<StringMap> event_value{"event_value"};
  std::vector<KonfaConfigUpdateInfo> update_infos;
  int32_t host_environment = 0;
};

// The decrypted, inflated answer to a pull.
struct KonfaPullResponse {
  JsonProperty<int32_t> code{"code", 0};  // never read from the text: the envelope's ret_code
  JsonProperty<std::string> msg{"msg"};
  JsonProperty<std::vector<Config>> configs{"configs"};  // in text order
  JsonProperty<std::string> context{"context"};
  JsonProperty<int32_t> interval{"interval", 0};  // never read from the text
  JsonProperty<bool> isOverwrite{"isOverwrite", false};
  JsonProperty<std::string> bizData{"bizData"};  // styled JSON text of the member
};

// The object whose JSON text a Config carries in "value".
struct KonfaPortalConfig {
  JsonProperty<int32_t> config_value_type{"config_value_type", 1};
  JsonProperty<std::string> config_value{"config_value"};
  JsonProperty<int32_t> switch_state{"switch_state", 0};
};

}  // namespace konfa
