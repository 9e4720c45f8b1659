#include "konfa/c_api/kn_json_readers.h"

#include <charconv>
#include <system_error>

#include "konfa/core/internal/util/util.h"

namespace konfa {
namespace {

// The parsed text, or a null value for a null, empty or unreadable text.
Json::Value Parse(const char* text) {
  Json::Value root;
  if (text == nullptr || *text == '\0') return root;
  // Params may carry host data: a failed parse does not show the text.
  if (!StringToJson(text, root, JsonLogPolicy::kRedactDocument)) return Json::Value();
  return root;
}

// JSON numbers only (the library's own numeric test admits booleans in
// some versions).
bool IsNumber(const Json::Value& value) {
  const Json::ValueType type = value.type();
  return type == Json::intValue || type == Json::uintValue || type == Json::realValue;
}

}  // namespace

std::string NumberText(const Json::Value& number) {
  if (!IsNumber(number)) return std::string();
  if (number.type() == Json::intValue) return std::to_string(number.asInt64());
  if (number.type() == Json::uintValue) return std::to_string(number.asUInt64());
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), number.asDouble());
  if (error != std::errc()) return std::string();
  return std::string(buffer, end);
}

std::map<std::string, std::string> ReadParamObject(const char* text) {
  std::map<std::string, std::string> params;
  const Json::Value root = Parse(text);
  if (!root.isObject()) return params;
  for (auto member = root.begin(); member != root.end(); ++member) {
    const Json::Value& value = *member;
    if (value.isString()) {
      params[member.name()] = value.asString();
    } else if (IsNumber(value)) {
      params[member.name()] = NumberText(value);
    }
  }
  return params;
}

std::vector<int64_t> ReadSceneIds(const char* text) {
  std::vector<int64_t> scene_ids;
  const Json::Value root = Parse(text);
  if (!root.isArray()) return scene_ids;
  for (const Json::Value& element : root) {
    if (IsNumber(element) && element.isInt64()) scene_ids.push_back(element.asInt64());
  }
  return scene_ids;
}

std::vector<std::string> ReadKeys(const char* text) {
  std::vector<std::string> keys;
  const Json::Value root = Parse(text);
  if (!root.isArray()) return keys;
  for (const Json::Value& element : root) {
    if (element.isArray() || element.isObject()) continue;
    if (IsNumber(element)) {
      keys.push_back(NumberText(element));
    } else {
      keys.push_back(element.asString());
    }
  }
  return keys;
}

}  // namespace konfa
