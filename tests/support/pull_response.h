// Pull responses as the service writes them (JSON text), and decoded with
// the client's own response decoder, for tests of the data manager, the
// request manager and the core.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "konfa/core/internal/net/protocol_messages.h"

namespace konfa::testing {

// One configuration entry of a response.
struct TestItem {
  TestItem(std::string k, std::string v = "", int o = 1)
      : key(std::move(k)), value(std::move(v)), op(o) {}

  std::string key;
  std::string value;  // config_value
  int op = 1;
  int type = 1;  // config_value_type
  int switch_state = 0;
  std::string hit_sub_task_id;
  std::string exp_data;
  std::string condition_id;
  std::string debug_info;
  // When set, written as the entry's "value" text as it stands (for
  // entries whose value object does not decode).
  const char* raw_value = nullptr;
};

struct TestResponse {
  std::vector<TestItem> items;
  std::string context = "context-1";
  bool overwrite = false;
  std::string msg = "ok";
  std::string biz_data_json;  // empty: no "bizData" member
};

// The response JSON text.
std::string PullResponseJson(const TestResponse& reply);

// The text decoded with DecodeKonfaPullResponse (a test failure when it
// does not decode).
KonfaPullResponse DecodedPullResponse(const TestResponse& reply);

// An entry with every member set: key, the given value text, op 1,
// debugInfo "dbg", hitSubTaskID "7", expData "exp", conditionID "cond".
Config FullConfig(const std::string& key, const std::string& value_text);

// The item value object's JSON text.
std::string ValueObjectJson(const std::string& value, int type = 1, int switch_state = 0);

}  // namespace konfa::testing
