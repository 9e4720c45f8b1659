#include "konfa/core/internal/data/konfa_data_decode.h"

#include "konfa/core/internal/net/protocol_decode.h"
#include "konfa/core/internal/net/protocol_messages.h"
#include "konfa/core/internal/util/log.h"
#include "konfa/core/internal/util/util.h"

namespace konfa {
namespace {

void CopyEntryMembers(const Config& entry, KonfaData& item) {
  item.report.hitSubTaskID.value = entry.report.value.hitSubTaskID.value;
  item.debug_info = entry.debugInfo.value;
  item.zel_data.expData = entry.bizContent.value.zel.value.expData.value;
  item.zel_data.conditionID = entry.bizContent.value.zel.value.conditionID.value;
}

}  // namespace

bool DecodeKonfaDataFromConfig(const Config& entry, KonfaData& item) {
  const std::string& value_json = entry.value.value;
  if (value_json.empty()) {
    KONFA_LOGE("value_json is empty");
    return false;
  }
  CopyEntryMembers(entry, item);
  Json::Value object;
  if (!StringToJson(value_json, object, JsonLogPolicy::kRedactDocument)) {
    KONFA_LOGE("value_json to json fail, key=[%s]", entry.key.value);
    return false;
  }
  return DecodeKonfaDataFromJson(object, item);
}

void DecodeKonfaDataWithValueOf(const Config& entry, const KonfaData& decoded, KonfaData& item) {
  CopyEntryMembers(entry, item);
  item.config_value_type = decoded.config_value_type;
  item.config_value = decoded.config_value;
  item.switch_state = decoded.switch_state;
}

bool DecodeKonfaDataFromJson(const Json::Value& object, KonfaData& item) {
  if (!object.isObject()) {
    KONFA_LOGE("json is not object");
    return false;
  }
  KonfaPortalConfig portal;
  if (!DecodeKonfaPortalConfig(object, portal)) {
    KONFA_LOGE("DecodeKonfaPortalConfig fail, key=[%s]", item.key);
    return false;
  }
  item.config_value_type = portal.config_value_type.value;
  item.config_value = portal.config_value.value;
  item.switch_state = portal.switch_state.value;
  return true;
}

}  // namespace konfa
