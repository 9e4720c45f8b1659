#include "konfa/c_api/kn_records.h"

#include <cstdlib>
#include <cstring>

#include "konfa/c_api/kn_json_readers.h"

namespace konfa {
namespace {

// The C heap copy of a text; null when memory runs out.
char* HeapText(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

void FreeFields(KNData& data) {
  for (char* text : {data.key, data.value, data.exp_data, data.condition_id, data.debug_info}) {
    std::free(text);
  }
  data = KNData{};
}

// Fills `out` in place; false (with nothing left allocated) when memory
// runs out.
bool FillKNData(const KonfaData& data, KNData& out) {
  out = KNData{};
  out.value_type = data.config_value_type;
  out.switch_state = data.switch_state;
  out.key = HeapText(data.key);
  out.value = HeapText(data.config_value);
  out.exp_data = HeapText(data.zel_data.expData);
  out.condition_id = HeapText(data.zel_data.conditionID);
  out.debug_info = HeapText(data.debug_info);
  if (out.key && out.value && out.exp_data && out.condition_id && out.debug_info) return true;
  FreeFields(out);
  return false;
}

}  // namespace

std::string TextOf(const char* text) { return text == nullptr ? std::string() : std::string(text); }

KonfaZelBizSettings ToKonfaZelBizSettings(const KNZelBizSettings& settings) {
  KonfaZelBizSettings out;
  out.scene_ids = ReadSceneIds(settings.scene_ids);
  out.config_type = settings.config_type;
  out.zel_sdk_version = TextOf(settings.zel_sdk_version);
  out.model_params = ReadParamObject(settings.model_params);
  out.extra_params = ReadParamObject(settings.extra_params);
  return out;
}

KonfaConfig ToKonfaConfig(const KNConfig& config) {
  KonfaConfig out;
  out.app_key = TextOf(config.app_key);
  out.system_id = config.system_id;
  out.target = config.target;
  out.start_flags = config.start_flags;
  out.update_interval = config.update_interval;
  out.app_id = TextOf(config.app_id);
  out.logic_environment = TextOf(config.logic_environment);
  out.platform = config.platform;
  out.language = TextOf(config.language);
  out.sdk_version = TextOf(config.sdk_version);
  out.user_id = TextOf(config.user_id);
  out.lumid = TextOf(config.lumid);
  out.app_version = TextOf(config.app_version);
  out.os_version = TextOf(config.os_version);
  out.bundle_id = TextOf(config.bundle_id);
  out.zel_biz_settings = ToKonfaZelBizSettings(config.zel_biz_settings);
  out.host_environment = static_cast<KNHostEnvironment>(config.host_environment);
  return out;
}

KNData* NewKNData(const KonfaData& data) {
  auto* record = static_cast<KNData*>(std::malloc(sizeof(KNData)));
  if (record == nullptr) return nullptr;
  if (FillKNData(data, *record)) return record;
  std::free(record);
  return nullptr;
}

KNDataMap* NewKNDataMap(const KonfaDataMap& items) {
  auto* map = static_cast<KNDataMap*>(std::malloc(sizeof(KNDataMap)));
  if (map == nullptr) return nullptr;
  *map = KNDataMap{};
  size_t count = 0;
  for (const auto& entry : items) {
    if (entry.second) ++count;
  }
  if (count == 0) return map;
  map->pairs = static_cast<KNDataPair*>(std::calloc(count, sizeof(KNDataPair)));
  if (map->pairs == nullptr) {
    std::free(map);
    return nullptr;
  }
  for (const auto& [key, item] : items) {
    if (!item) continue;
    KNDataPair& pair = map->pairs[map->count];
    pair.key = HeapText(key);
    if (pair.key == nullptr || !FillKNData(*item, pair.data)) {
      std::free(pair.key);
      pair.key = nullptr;
      FreeKNDataMap(map);
      return nullptr;
    }
    ++map->count;
  }
  return map;
}

void FreeKNData(KNData* data) {
  if (data == nullptr) return;
  FreeFields(*data);
  std::free(data);
}

void FreeKNDataMap(KNDataMap* map) {
  if (map == nullptr) return;
  for (int32_t i = 0; i < map->count; ++i) {
    std::free(map->pairs[i].key);
    FreeFields(map->pairs[i].data);
  }
  std::free(map->pairs);
  std::free(map);
}

}  // namespace konfa
