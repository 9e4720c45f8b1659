/*
 * Turns settings into signed pull requests. Each Create function goes through MakeRequest, which
 * fills and signs the message from one settings snapshot and then adds the custom properties; the
 * Create function attaches the listener and whatever is particular to its kind. Values that enter
 * the sign must be in place before FillRequestFromSetting ends, while custom properties and keys
 * lie outside it and may follow. The task checksum is computed from the data manager's cached
 * items.
 */
#include "konfa/core/internal/net/konfa_request_factory.h"

#include <cctype>
#include <limits>

#include "konfa/core/internal/util/join.h"
#include "konfa/core/internal/util/log.h"
#include "konfa/core/internal/util/md5.h"
#include "konfa/core/internal/util/util.h"
#include "konfa_service_settings.h"

namespace konfa {
namespace {

// strtol's reading of a leading number (white space, sign, digits, the
// rest ignored), refused when there is none or it does not fit 32 bits.
// The range is checked here: long is 64 bits on this platform.
bool ParseLeadingInt32(const std::string& text, int32_t& out) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t digits_start = i;
  // The negative side reaches one further: "-2147483648" is accepted, while "2147483648" is
  // refused.
  const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : std::numeric_limits<int32_t>::max();
  int64_t magnitude = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Checking after each digit keeps magnitude at or below limit before the next multiplication
    // by 10, so even a very long digit string cannot overflow the 64-bit value.
    if (magnitude > limit) return false;
  }
  if (i == digits_start) return false;
  out = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

template <typename Request>
std::unique_ptr<Request> MakeRequest(const KonfaSetting& setting, int32_t pull_type,
                                     StringMap params, DataManager* data_manager,
                                     const std::vector<int64_t>* scene_ids) {
  auto request = std::make_unique<Request>();
  FillRequestFromSetting(*request, setting, pull_type, data_manager, scene_ids);
  // Set after the message is signed, which is fine because GeneratePullSign does not read the
  // custom properties.
  request->SetCustomProperties(std::move(params));
  return request;
}

}  // namespace

std::unique_ptr<KonfaRequestForFull> CreateFullRequest(
    const KonfaSetting& setting, int32_t trigger, StringMap params,
    std::weak_ptr<IRequestFullResultListener> listener, DataManager* data_manager) {
  KONFA_LOGI("Create full request");
  auto request = MakeRequest<KonfaRequestForFull>(setting, kPullTypeFull, std::move(params),
                                                  data_manager, nullptr);
  request->SetListener(std::move(listener));
  request->SetTriggerType(trigger);
  return request;
}

std::unique_ptr<KonfaRequestForBatch> CreateBatchRequest(
    const KonfaSetting& setting, const std::vector<int64_t>& scene_ids, StringMap params,
    std::weak_ptr<IRequestBatchResultListener> listener, DataManager* data_manager) {
  KONFA_LOGI("Create batch request, scene_id=[%s]", JoinWithCommas(scene_ids));
  auto request = MakeRequest<KonfaRequestForBatch>(setting, kPullTypeScene, std::move(params),
                                                   data_manager, &scene_ids);
  request->SetListener(std::move(listener));
  return request;
}

std::unique_ptr<KonfaRequestForSingle> CreateRequestByKeys(
    const KonfaSetting& setting, const std::vector<std::string>& keys, StringMap params,
    std::weak_ptr<IRequestSingleResultListener> listener, DataManager* data_manager) {
  KONFA_LOGI("CreateRequestByKeys keys=[%s]", JoinWithCommas(keys));
  auto request = MakeRequest<KonfaRequestForSingle>(setting, kPullTypeKeys, std::move(params),
                                                    data_manager, nullptr);
  request->SetListener(std::move(listener));
  // The keys are not part of the sign input either, so adding them here leaves the sign valid.
  request->pull_request().pullParams.value.keys.value = keys;
  return request;
}

void FillRequestFromSetting(KonfaRequest& request, const KonfaSetting& setting,
                            int32_t pull_type, DataManager* data_manager,
                            const std::vector<int64_t>* scene_ids) {
  // One snapshot: a switch running meanwhile gives all old or all new values.
  const KonfaConfig config = setting.GetSnapshot();
  KonfaPullRequest& pull = request.pull_request();
  KonfaPullParams& params = pull.pullParams.value;
  KonfaProperties& properties = params.properties.value;
  pull.host_environment = config.host_environment;
  params.isDebugPackage.value = config.is_debug_package;
  properties.platform.value = config.platform;
  properties.language.value = config.language;
  properties.sdkVersion.value = config.sdk_version;
  properties.guid.value = config.user_id;
  properties.lumid.value = config.lumid;
  properties.appVersion.value = config.app_version;
  properties.osVersion.value = config.os_version;
  properties.bundleId.value = config.bundle_id;
  pull.systemID.value = config.system_id;
  pull.appID.value = config.app_id;
  pull.target.value = config.target;
  // Whole seconds, rounded down: 1999 ms becomes 1. The same stored number is sent and signed.
  pull.timestamp.value = GetCurrentTimeMs() / 1000;
  pull.pullType.value = pull_type;
  pull.env.value = config.logic_environment;

  const bool experiment = config.system_id == kExperimentSystemId;
  // A full pull carries a checksum for every system, a scene pull only for the experiment system
  // and when scene ids were passed, a keys pull never. The test uses the pull_type argument, so
  // the switch to a scene pull further down does not affect it.
  const bool wants_checksum =
      pull_type == kPullTypeFull || (pull_type == kPullTypeScene && scene_ids && experiment);
  if (wants_checksum && data_manager != nullptr) {
    pull.taskChecksum.value = ComputeTaskChecksum(data_manager->GetCachedItems());
  }
  if (scene_ids != nullptr) params.groupIDs.value = *scene_ids;

  // These rules run after the general filling because they override it. For the experiment system,
  // a full pull with configured scenes {7} goes out as a scene pull for {7}. A batch pull asked
  // for {5, 6} with no configured scenes goes out with an empty group list, since scene_ids is not
  // null. A full or keys pull without configured scenes keeps its type.
  if (experiment) {
    const KonfaZelBizSettings& zel = config.zel_biz_settings;
    KonfaZelBizParams& biz = pull.systemBizParams.value.zelBizParams.value;
    biz.extra_params.value = zel.extra_params;
    biz.model_server_params.value = zel.model_params;
    biz.sdk_version.value = zel.zel_sdk_version;
    pull.configType.value = zel.config_type;
    // Experiment scenes replace the pull's own, even with an empty list.
    if (!zel.scene_ids.empty() || scene_ids != nullptr) {
      pull.pullType.value = kPullTypeScene;
      params.groupIDs.value = zel.scene_ids;
    }
  }
  // Must stay last: the sign covers the pull type, which the experiment rules may just have
  // changed.
  pull.sign.value = GeneratePullSign(pull, config.app_key);
}

// Reads the fields back from the message rather than from the settings, so the sign matches what
// is sent. The sign word and the key are joined without a "$" between them.
std::string GeneratePullSign(const KonfaPullRequest& request, const std::string& app_key) {
  const std::string input =
      std::to_string(request.systemID.value) + "$" + request.appID.value + "$" +
      std::to_string(request.pullType.value) + "$" + request.env.value + "$" +
      std::to_string(request.timestamp.value) + "$" +
      request.pullParams.value.properties.value.guid.value + "$" +
      build_settings::kPullSignWord + app_key;
  const std::string sign = Md5Hex(input);
  KONFA_LOGD("Pull sign=[%s]", sign);
  return sign;
}

// Items with the ids "12abc", "x" and "30" add 12, nothing and 30, giving "42". The pointers are
// dereferenced unchecked, so the list must hold no null items.
std::string ComputeTaskChecksum(const std::vector<std::shared_ptr<const KonfaData>>& items) {
  // Unsigned, so that wrapping is defined; read as signed at the end.
  uint32_t sum = 0;
  for (const auto& item : items) {
    int32_t value = 0;
    const std::string& text = item->report.hitSubTaskID.value;
    if (!text.empty() && ParseLeadingInt32(text, value)) sum += static_cast<uint32_t>(value);
  }
  const auto total = static_cast<int32_t>(sum);
  // The ids "5" and "-5" sum to 0 and give an empty string. So do "2147483647" and "1", whose sum
  // wraps to a negative number.
  return total < 1 ? std::string() : std::to_string(total);
}

}  // namespace konfa
