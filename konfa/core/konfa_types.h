// Public value types of the configuration client: the settings record a
// host fills for Init, one configuration item as the host reads it, and the
// parts of an item (plain and wire form). Plain records with public
// members; all copy and move member-wise (a moved-from record has empty
// strings and containers). None is synchronised: share them read-only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "konfa/core/json_property.h"
#include "platform/export.h"

// Server sets a host can talk to; each has its own base address and keeps
// its own stored data.
enum KNHostEnvironment : int32_t {
  KN_HOST_ENV_PRODUCTION = 0,
  KN_HOST_ENV_TEST = 1,
  KN_HOST_ENV_PRE_RELEASE = 2,
};

namespace konfa {

// Experiment settings of the host.
class KA_EXPORT KonfaZelBizSettings {
 public:
  KonfaZelBizSettings();
  KonfaZelBizSettings(const KonfaZelBizSettings&);
  KonfaZelBizSettings(KonfaZelBizSettings&&) noexcept;
  KonfaZelBizSettings& operator=(const KonfaZelBizSettings&);
  KonfaZelBizSettings& operator=(KonfaZelBizSettings&&) noexcept;
  ~KonfaZelBizSettings();

  std::vector<int64_t> scene_ids;
  int32_t config_type = 1;  // 2 switch configuration, 3 configuration
  std::string zel_sdk_version;
  std::map<std::string, std::string> model_params;
  std::map<std::string, std::string> extra_params;
};

// The settings record handed to Init. app_key enters the pull sign and is
// never written to a log.
class KA_EXPORT KonfaConfig {
 public:
  KonfaConfig();
  KonfaConfig(const KonfaConfig&);
  KonfaConfig(KonfaConfig&&) noexcept;
  KonfaConfig& operator=(const KonfaConfig&);
  KonfaConfig& operator=(KonfaConfig&&) noexcept;
  ~KonfaConfig();

  std::string app_key;
  int32_t system_id = 10001;
  int32_t target = 0;
  int32_t start_flags = 0;  // 1 full pull at start, 2 periodic pull, 8 network monitor
  int32_t update_interval = 14400;  // seconds
  std::string app_id;
  std::string logic_environment;
  int32_t platform = -1;
  std::string language;
  std::string sdk_version;
  std::string user_id;
  std::string lumid;
  std::string app_version;
  std::string os_version;
  std::string bundle_id;
  std::map<std::string, std::string> custom_properties;
  std::set<std::string> fixed_keys;
  KonfaZelBizSettings zel_biz_settings;
  KNHostEnvironment host_environment = KN_HOST_ENV_PRODUCTION;
  bool is_debug_package = false;
  std::string storage_id_suffix;
};

// Experiment data of an item, plain form.
class KA_EXPORT KonfaZelData {
 public:
  KonfaZelData();
  KonfaZelData(const KonfaZelData&);
  KonfaZelData(KonfaZelData&&) noexcept;
  KonfaZelData& operator=(const KonfaZelData&);
  KonfaZelData& operator=(KonfaZelData&&) noexcept;
  ~KonfaZelData();

  std::string expData;
  std::string conditionID;
};

// Report record of an item (wire form): the hit sub-task id.
class KA_EXPORT Report {
 public:
  Report();
  Report(const Report&);
  Report(Report&&) noexcept;
  Report& operator=(const Report&);
  Report& operator=(Report&&) noexcept;
  ~Report();

  JsonProperty<std::string> hitSubTaskID;
};

// Experiment content of an item (wire form).
class KA_EXPORT KonfaZelContent {
 public:
  KonfaZelContent();
  KonfaZelContent(const KonfaZelContent&);
  KonfaZelContent(KonfaZelContent&&) noexcept;
  KonfaZelContent& operator=(const KonfaZelContent&);
  KonfaZelContent& operator=(KonfaZelContent&&) noexcept;
  ~KonfaZelContent();

  JsonProperty<std::string> expData;
  JsonProperty<std::string> conditionID;
};

// Business content of an item (wire form).
class KA_EXPORT KonfaBizContent {
 public:
  KonfaBizContent();
  KonfaBizContent(const KonfaBizContent&);
  KonfaBizContent(KonfaBizContent&&) noexcept;
  KonfaBizContent& operator=(const KonfaBizContent&);
  KonfaBizContent& operator=(KonfaBizContent&&) noexcept;
  ~KonfaBizContent();

  JsonProperty<KonfaZelContent> zel;
};

// One configuration item as the host reads it. The accessors interpret
// config_value; config_value_type is not consulted.
class KA_EXPORT KonfaData {
 public:
  KonfaData();
  explicit KonfaData(std::string key);
  KonfaData(const KonfaData&);
  KonfaData(KonfaData&&) noexcept;
  KonfaData& operator=(const KonfaData&);
  KonfaData& operator=(KonfaData&&) noexcept;
  ~KonfaData();

  // True for exactly "true", "True", "YES", "yes" or "1".
  bool boolValue() const;
  // Standard text-to-number conversions: throw std::invalid_argument for
  // text without a number and std::out_of_range for one out of range.
  int32_t intValue() const;
  float floatValue() const;
  double doubleValue() const;
  // The elements of a JSON array; empty for anything else.
  std::vector<Json::Value> arrayValue() const;

  std::string key;
  int32_t config_value_type = 0;
  std::string config_value;
  int32_t switch_state = 0;
  Report report;
  KonfaZelData zel_data;
  std::string debug_info;
};

// One configuration entry of a pull response; also what the store keeps
// per key. value holds the JSON text of the item value object.
class KA_EXPORT Config {
 public:
  Config();
  Config(const Config&);
  Config(Config&&) noexcept;
  Config& operator=(const Config&);
  Config& operator=(Config&&) noexcept;
  ~Config();

  JsonProperty<std::string> key;
  JsonProperty<std::string> value;
  JsonProperty<int32_t> op;  // 0 unchanged, 1 added or changed, 2 deleted
  JsonProperty<std::string> debugInfo;
  JsonProperty<Report> report;
  JsonProperty<KonfaBizContent> bizContent;
};

}  // namespace konfa
