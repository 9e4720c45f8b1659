/*
 * Builds response JSON from plain test structs and can pass it on to the client's decoder. Each
 * value object is serialized on its own and stored as a string inside its entry, so the response
 * holds JSON text within JSON. DecodedPullResponse runs that whole path, while FullConfig fills
 * the decoded struct directly.
 */
#include "tests/support/pull_response.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include "konfa/core/internal/net/protocol_decode.h"

namespace konfa::testing {

std::string ValueObjectJson(const std::string& value, int type, int switch_state) {
  Json::Value object(Json::objectValue);
  object["config_value"] = value;
  object["config_value_type"] = type;
  object["switch_state"] = switch_state;
  Json::FastWriter writer;
  // Without this the writer would end the text with a newline, which would become part of the
  // entry's "value" string.
  writer.omitEndingLineFeed();
  return writer.write(object);
}

Config FullConfig(const std::string& key, const std::string& value_text) {
  Config entry;
  entry.key.value = key;
  entry.value.value = value_text;
  entry.op.value = 1;
  entry.debugInfo.value = "dbg";
  entry.report.value.hitSubTaskID.value = "7";
  entry.bizContent.value.zel.value.expData.value = "exp";
  entry.bizContent.value.zel.value.conditionID.value = "cond";
  return entry;
}

std::string PullResponseJson(const TestResponse& reply) {
  Json::Value root(Json::objectValue);
  root["msg"] = reply.msg;
  root["context"] = reply.context;
  root["isOverwrite"] = reply.overwrite;
  // Created even when there are no items, so an empty reply has "configs": [] and not a missing
  // member.
  Json::Value& configs = root["configs"] = Json::Value(Json::arrayValue);
  for (const TestItem& item : reply.items) {
    Json::Value entry(Json::objectValue);
    entry["key"] = item.key;
    entry["op"] = item.op;
    // raw_value wins over op: an op 2 entry normally has no "value" member, but gets one when
    // raw_value is set.
    if (item.raw_value != nullptr) {
      entry["value"] = item.raw_value;
    } else if (item.op != 2) {
      entry["value"] = ValueObjectJson(item.value, item.type, item.switch_state);
    }
    if (!item.debug_info.empty()) entry["debugInfo"] = item.debug_info;
    if (!item.hit_sub_task_id.empty()) entry["report"]["hitSubTaskID"] = item.hit_sub_task_id;
    // Either text being set writes both members, the other as an empty string; with both empty,
    // "bizContent" is absent.
    if (!item.exp_data.empty() || !item.condition_id.empty()) {
      entry["bizContent"]["zel"]["expData"] = item.exp_data;
      entry["bizContent"]["zel"]["conditionID"] = item.condition_id;
    }
    configs.append(entry);
  }
  if (!reply.biz_data_json.empty()) {
    Json::Value biz;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(reply.biz_data_json, biz)) << reply.biz_data_json;
    root["bizData"] = biz;
  }
  Json::FastWriter writer;
  return writer.write(root);
}

KonfaPullResponse DecodedPullResponse(const TestResponse& reply) {
  KonfaPullResponse response;
  EXPECT_TRUE(DecodeKonfaPullResponse(PullResponseJson(reply), response));
  return response;
}

}  // namespace konfa::testing
