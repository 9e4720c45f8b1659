// The local configuration service's configuration file: the accepted
// applications, the configuration items it answers with, and how it
// answers (compression, fault mode). The service reads the file again for
// every request, so a test may rewrite it between pulls. Plain values.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace config_service {

struct ConfigItem {
  std::string key;
  std::string value;       // text of the value; JSON values in the file become compact JSON
  int32_t value_type = 1;  // "config_value_type"
  int32_t switch_state = 0;
  int32_t op = 1;            // 1 added or changed, 2 deleted, 0 unchanged
  std::set<int64_t> scenes;  // scene ids that select the item
  std::string report;        // hit sub-task id; empty: no "report"
  std::string exp_data;      // with condition_id: "bizContent", when either is set
  std::string condition_id;
  std::string debug_info;
};

struct ServiceConfig {
  std::map<std::string, std::string> app_keys;  // accepted application id -> key
  bool gzip = false;                            // "compression": "zlib" (default) or "gzip"
  std::string fault = "none";                   // fault mode of every request
  int stall_seconds = 60;                       // longest stall before the service gives up
  std::string context;
  bool overwrite = false;
  Json::Value biz_data;  // null: no "bizData"
  std::vector<ConfigItem> items;
};

// Throws std::runtime_error naming what is wrong with the file.
ServiceConfig LoadServiceConfig(const std::string& path);

// Compact JSON text of a value, as item values and answers are written.
std::string CompactJson(const Json::Value& value);

}  // namespace config_service
