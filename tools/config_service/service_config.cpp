#include "tools/config_service/service_config.h"

#include <json/reader.h>
#include <json/writer.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "tools/config_service/fault.h"

namespace config_service {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("configuration file: " + what);
}

std::string OptionalString(const Json::Value& object, const char* name,
                           const std::string& fallback = "") {
  if (!object.isMember(name)) return fallback;
  if (!object[name].isString()) Fail(std::string("\"") + name + "\" must be a string");
  return object[name].asString();
}

int32_t OptionalInt(const Json::Value& object, const char* name, int32_t fallback) {
  if (!object.isMember(name)) return fallback;
  const Json::Value& value = object[name];
  if (!value.isInt()) Fail(std::string("\"") + name + "\" must be a 32-bit integer");
  return value.asInt();
}

bool OptionalBool(const Json::Value& object, const char* name, bool fallback) {
  if (!object.isMember(name)) return fallback;
  if (!object[name].isBool()) Fail(std::string("\"") + name + "\" must be true or false");
  return object[name].asBool();
}

ConfigItem ReadItem(const Json::Value& entry) {
  if (!entry.isObject()) Fail("every item must be an object");
  ConfigItem item;
  if (!entry.isMember("key") || !entry["key"].isString() || entry["key"].asString().empty()) {
    Fail("every item needs a non-empty \"key\"");
  }
  item.key = entry["key"].asString();
  if (entry.isMember("value")) {
    const Json::Value& value = entry["value"];
    item.value = value.isString() ? value.asString() : CompactJson(value);
  }
  item.value_type = OptionalInt(entry, "type", 1);
  item.switch_state = OptionalInt(entry, "switch_state", 0);
  item.op = OptionalInt(entry, "op", 1);
  if (entry.isMember("scenes")) {
    if (!entry["scenes"].isArray()) Fail("\"scenes\" must be an array of integers");
    for (const Json::Value& scene : entry["scenes"]) {
      if (!scene.isInt64()) Fail("\"scenes\" must be an array of integers");
      item.scenes.insert(scene.asInt64());
    }
  }
  item.report = OptionalString(entry, "report");
  item.exp_data = OptionalString(entry, "exp_data");
  item.condition_id = OptionalString(entry, "condition_id");
  item.debug_info = OptionalString(entry, "debug_info");
  return item;
}

}  // namespace

std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

ServiceConfig LoadServiceConfig(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  Json::CharReaderBuilder reader;
  reader["collectComments"] = false;
  Json::Value root;
  std::string errors;
  if (!Json::parseFromStream(reader, in, &root, &errors)) Fail(path + ": " + errors);
  if (!root.isObject()) Fail("the top level must be an object");

  ServiceConfig config;
  if (root.isMember("apps")) {
    if (!root["apps"].isArray()) Fail("\"apps\" must be an array");
    for (const Json::Value& app : root["apps"]) {
      if (!app.isObject() || !app.isMember("id") || !app["id"].isString() || !app.isMember("key") ||
          !app["key"].isString()) {
        Fail("every app needs a string \"id\" and \"key\"");
      }
      config.app_keys[app["id"].asString()] = app["key"].asString();
    }
  }
  const std::string compression = OptionalString(root, "compression", "zlib");
  if (compression != "zlib" && compression != "gzip") {
    Fail("\"compression\" must be \"zlib\" or \"gzip\"");
  }
  config.gzip = compression == "gzip";
  config.fault = OptionalString(root, "fault", "none");
  if (!ParseFault(config.fault)) Fail("unknown fault mode \"" + config.fault + "\"");
  config.stall_seconds = OptionalInt(root, "stall_seconds", 60);
  if (config.stall_seconds < 0) Fail("\"stall_seconds\" must not be negative");
  config.context = OptionalString(root, "context");
  config.overwrite = OptionalBool(root, "overwrite", false);
  if (root.isMember("biz_data")) config.biz_data = root["biz_data"];
  if (root.isMember("items")) {
    if (!root["items"].isArray()) Fail("\"items\" must be an array");
    for (const Json::Value& entry : root["items"]) config.items.push_back(ReadItem(entry));
  }
  return config;
}

}  // namespace config_service
