#include "konfa/core/internal/net/protocol_encode.h"

#include <algorithm>
#include <exception>

#include "konfa/core/internal/util/log.h"

namespace konfa {
namespace {

template <typename T>
void Put(Json::Value& object, const JsonProperty<T>& property) {
  object[property.key()] = property.value;
}

void Put(Json::Value& object, const JsonProperty<int64_t>& property) {
  object[property.key()] = Json::Value(static_cast<Json::Int64>(property.value));
}

// The service reads these members unsigned, so -1 goes out as 4294967295.
void PutUnsigned(Json::Value& object, const JsonProperty<int32_t>& property) {
  object[property.key()] = Json::Value(static_cast<Json::UInt>(property.value));
}

bool BuildPullRequest(const KonfaPullRequest& request, Json::Value& root) {
  if (request.appID.value.empty() || request.sign.value.empty() ||
      request.timestamp.value == 0 || request.pullType.value == 0) {
    KONFA_LOGE("Argument error");
    return false;
  }
  Put(root, request.systemID);
  Put(root, request.appID);
  Put(root, request.sign);
  Put(root, request.timestamp);
  Put(root, request.pullType);
  if (request.systemID.value == kExperimentSystemId) {
    if (request.configType.value != 0) Put(root, request.configType);
    EncodeSystemBizParams(request.systemBizParams.value, root[request.systemBizParams.key()]);
  }
  PutUnsigned(root, request.target);
  if (!EncodeKonfaPullParams(request.pullParams.value, request.pullType.value,
                             root[request.pullParams.key()])) {
    return false;
  }
  Put(root, request.env);
  Put(root, request.context);
  Put(root, request.taskChecksum);
  return true;
}

bool BuildReportRequest(const KonfaReportRequest& request, Json::Value& root) {
  if (request.app_id.value.empty() || request.sign.value.empty() ||
      request.update_infos.empty()) {
    KONFA_LOGE("do not need report, update count:%u",
               static_cast<unsigned>(request.update_infos.size()));
    return false;
  }
  Json::Value updates(Json::arrayValue);
  for (const KonfaConfigUpdateInfo& info : request.update_infos) {
    Json::Value entry(Json::objectValue);
    Put(entry, info.config_key);
    Put(entry, info.config_version);
    Put(entry, info.update_time);
    updates.append(std::move(entry));
  }
  Put(root, request.system_id);
  Put(root, request.app_id);
  Put(root, request.guid);
  Put(root, request.lumid);
  Put(root, request.sign);
  Put(root, request.timestamp);
  root[request.event_type.key()] = 1;
  root[request.event_value.key()]["config_update_infos"] = std::move(updates);
  return true;
}

}  // namespace

bool EncodeKonfaPullRequest(const KonfaPullRequest& request, std::string& json_text) {
  try {
    Json::Value root(Json::objectValue);
    if (EncodeKonfaPullRequest(request, root)) {
      json_text = root.toStyledString();
      return true;
    }
  } catch (const std::exception&) {
    // Reported below like any other failure.
  }
  KONFA_LOGE("EncodeKonfaPullRequest fail");
  return false;
}

bool EncodeKonfaPullRequest(const KonfaPullRequest& request, Json::Value& root) {
  try {
    return BuildPullRequest(request, root);
  } catch (const std::exception&) {
    return false;
  }
}

bool EncodeKonfaPullParams(const KonfaPullParams& params, int32_t pull_type, Json::Value& out) {
  if (pull_type == 0) return false;
  try {
    if (pull_type == kPullTypeScene) {
      Json::Value& ids = out[params.groupIDs.key()] = Json::Value(Json::arrayValue);
      for (int64_t id : params.groupIDs.value) ids.append(Json::Value(static_cast<Json::Int64>(id)));
    } else if (pull_type == kPullTypeKeys) {
      Json::Value& keys = out[params.keys.key()] = Json::Value(Json::arrayValue);
      for (const std::string& key : params.keys.value) keys.append(key);
    }
    EncodeKonfaProperties(params.properties.value, out[params.properties.key()]);
    Put(out, params.isDebugPackage);
    // Made before the pairs go in: a map with nothing to write stays null.
    EncodeStringMap(params.customProperties.value, out[params.customProperties.key()]);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool EncodeKonfaProperties(const KonfaProperties& properties, Json::Value& out) {
  try {
    PutUnsigned(out, properties.platform);
    Put(out, properties.language);
    Put(out, properties.sdkVersion);
    Put(out, properties.guid);
    Put(out, properties.lumid);
    Put(out, properties.appVersion);
    Put(out, properties.osVersion);
    Put(out, properties.bundleId);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool EncodeSystemBizParams(const KonfaSystemBizParams& params, Json::Value& out) {
  try {
    const KonfaZelBizParams& zel = params.zelBizParams.value;
    Json::Value& member = out[params.zelBizParams.key()] = Json::Value(Json::objectValue);
    Put(member, zel.sdk_version);
    EncodeStringMap(zel.model_server_params.value, member[zel.model_server_params.key()]);
    EncodeStringMap(zel.extra_params.value, member[zel.extra_params.key()]);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void EncodeStringMap(const StringMap& map, Json::Value& member) {
  try {
    for (const auto& [key, value] : map) {
      if (!key.empty() && !value.empty()) member[key] = value;
    }
  } catch (const std::exception&) {
    // Only a member that is not an object can refuse; it keeps what it had.
  }
}

bool EncodeKonfaReportRequest(const KonfaReportRequest& request, std::string& json_text) {
  try {
    Json::Value root(Json::objectValue);
    if (!BuildReportRequest(request, root)) return false;
    std::string text = root.toStyledString();
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    json_text = std::move(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace konfa
