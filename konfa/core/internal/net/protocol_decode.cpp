#include "konfa/core/internal/net/protocol_decode.h"

#include <cmath>
#include <exception>
#include <limits>
#include <type_traits>

#include "konfa/core/internal/util/log.h"
#include "konfa/core/internal/util/util.h"

namespace konfa {
namespace {

// The member `key` of an object, or null when absent. JsonCpp throws when
// asked for a member of anything but an object or null, so ask only those.
const Json::Value* FindMember(const Json::Value& object, const std::string& key) {
  if (!object.isObject()) return nullptr;
  return object.find(key.data(), key.data() + key.size());
}

bool IsPresentAndNotNull(const Json::Value* member) {
  return member != nullptr && !member->isNull();
}

bool ToInt32(const Json::Value& number, int32_t& out) {
  constexpr auto kMin = std::numeric_limits<int32_t>::min();
  constexpr auto kMax = std::numeric_limits<int32_t>::max();
  switch (number.type()) {
    case Json::intValue: {
      const Json::Int64 v = number.asInt64();
      if (v < kMin || v > kMax) return false;
      out = static_cast<int32_t>(v);
      return true;
    }
    case Json::uintValue: {
      const Json::UInt64 v = number.asUInt64();
      if (v > static_cast<Json::UInt64>(kMax)) return false;
      out = static_cast<int32_t>(v);
      return true;
    }
    case Json::realValue: {
      const double v = std::trunc(number.asDouble());
      if (!(v >= kMin && v <= kMax)) return false;
      out = static_cast<int32_t>(v);
      return true;
    }
    default:
      return false;
  }
}

template <typename T>
bool ReadProperty(const Json::Value& object, JsonProperty<T>& property) {
  try {
    if (!object.isObject()) return false;
    const Json::Value* member = FindMember(object, property.key());
    if (member == nullptr) return true;
    if constexpr (std::is_same_v<T, int32_t>) {
      return ToInt32(*member, property.value);
    } else {
      if (!member->isString()) return false;
      property.value = member->asString();
      return true;
    }
  } catch (const std::exception&) {
    return false;
  }
}

bool DecodeConfigMembers(const Json::Value& value, Config& config) {
  if (!value.isObject()) {
    KONFA_LOGE("json is not object");
    return false;
  }
  if (!DecodeJsonProperty(value, config.key)) return false;
  if (IsPresentAndNotNull(FindMember(value, config.op.key())) &&
      !DecodeJsonProperty(value, config.op)) {
    return false;
  }
  if (IsPresentAndNotNull(FindMember(value, config.debugInfo.key())) &&
      !DecodeJsonProperty(value, config.debugInfo)) {
    return false;
  }
  const Json::Value* report = FindMember(value, config.report.key());
  if (IsPresentAndNotNull(report) && !DecodeKonfaReport(*report, config.report.value)) {
    KONFA_LOGE("DecodeKonfaReport fail");
    return false;
  }
  const Json::Value* biz = FindMember(value, config.bizContent.key());
  if (IsPresentAndNotNull(biz) && !DecodeKonfaBizContent(*biz, config.bizContent.value)) {
    KONFA_LOGE("DecodeKonfaBizContent fail");
    return false;
  }
  // A deleted entry needs no value.
  if (!IsPresentAndNotNull(FindMember(value, config.value.key())) || config.op.value == 2) {
    return true;
  }
  return DecodeJsonProperty(value, config.value);
}

bool DecodeResponseMembers(const std::string& text, KonfaPullResponse& response) {
  if (text.empty()) return false;
  Json::Value root;
  // The text is a decrypted answer: keep it out of every log line.
  if (!StringToJson(text, root, JsonLogPolicy::kRedactDocument)) {
    KONFA_LOGE("json_string to json fail");
    return false;
  }
  if (!root.isObject()) {
    KONFA_LOGE("json is not object");
    return false;
  }
  if (!DecodeJsonProperty(root, response.msg)) return false;
  const Json::Value* configs = FindMember(root, response.configs.key());
  if (configs != nullptr && configs->isArray()) {
    DecodeKonfaConfigArray(*configs, response.configs.value);
  }
  const Json::Value* context = FindMember(root, response.context.key());
  if (context != nullptr && context->isString()) response.context.value = context->asString();
  const Json::Value* overwrite = FindMember(root, response.isOverwrite.key());
  if (overwrite != nullptr && overwrite->isBool()) response.isOverwrite.value = overwrite->asBool();
  const Json::Value* biz_data = FindMember(root, response.bizData.key());
  if (biz_data != nullptr) response.bizData.value = biz_data->toStyledString();
  return true;
}

}  // namespace

bool DecodeJsonProperty(const Json::Value& object, JsonProperty<int32_t>& property) {
  if (ReadProperty(object, property)) return true;
  KONFA_LOGE("DecodeJsonProperty fail, key=[%s]", property.key());
  return false;
}

bool DecodeJsonProperty(const Json::Value& object, JsonProperty<std::string>& property) {
  if (ReadProperty(object, property)) return true;
  KONFA_LOGE("DecodeJsonProperty fail, key=[%s]", property.key());
  return false;
}

bool DecodeKonfaPullResponse(const std::string& text, KonfaPullResponse& response) {
  try {
    return DecodeResponseMembers(text, response);
  } catch (const std::exception&) {
    return false;
  }
}

bool DecodeKonfaConfigArray(const Json::Value& array, std::vector<Config>& configs) {
  configs.clear();
  if (!array.isArray()) return true;
  configs.reserve(array.size());
  for (const Json::Value& element : array) {
    Config config;
    if (DecodeKonfaConfig(element, config)) {
      configs.push_back(std::move(config));
    } else {
      KONFA_LOGE("DecodeKonfaConfig fail");
    }
  }
  return true;
}

bool DecodeKonfaConfig(const Json::Value& value, Config& config) {
  try {
    return DecodeConfigMembers(value, config);
  } catch (const std::exception&) {
    return false;
  }
}

bool DecodeKonfaReport(const Json::Value& value, Report& report) {
  if (!value.isObject()) {
    KONFA_LOGE("json is not object");
    return false;
  }
  return DecodeJsonProperty(value, report.hitSubTaskID);
}

bool DecodeKonfaBizContent(const Json::Value& value, KonfaBizContent& content) {
  if (!value.isObject()) {
    KONFA_LOGE("json is not object");
    return false;
  }
  const Json::Value* zel = FindMember(value, content.zel.key());
  const Json::Value empty(Json::objectValue);
  const Json::Value& source = IsPresentAndNotNull(zel) ? *zel : empty;
  if (!source.isObject()) {
    KONFA_LOGE("json is not object");
    return false;
  }
  return DecodeJsonProperty(source, content.zel.value.expData) &&
         DecodeJsonProperty(source, content.zel.value.conditionID);
}

bool DecodeKonfaPortalConfig(const Json::Value& value, KonfaPortalConfig& config) {
  if (!value.isObject()) {
    KONFA_LOGE("json is not object");
    return false;
  }
  return DecodeJsonProperty(value, config.config_value_type) &&
         DecodeJsonProperty(value, config.config_value) &&
         DecodeJsonProperty(value, config.switch_state);
}

}  // namespace konfa
