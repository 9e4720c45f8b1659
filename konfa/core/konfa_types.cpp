/*
 * Defines the special members of the configuration records and the accessors that read an item's
 * text. Constructors of the wire records fix the JSON key of each property, and copies then carry
 * it along. The accessors convert config_value afresh on every call and cache nothing.
 */
#include "konfa/core/konfa_types.h"

#include <json/reader.h>

#include <memory>

namespace konfa {

// Each use expands to five complete definitions, hence no semicolon after it. Default constructors
// stay outside because the wire records must name their keys there.
#define KONFA_MEMBERWISE(Type)                                   \
  Type::Type(const Type&) = default;                             \
  Type::Type(Type&&) noexcept = default;                         \
  Type& Type::operator=(const Type&) = default;                  \
  Type& Type::operator=(Type&&) noexcept = default;              \
  Type::~Type() = default;

KonfaZelBizSettings::KonfaZelBizSettings() = default;
KONFA_MEMBERWISE(KonfaZelBizSettings)

KonfaConfig::KonfaConfig() = default;
KONFA_MEMBERWISE(KonfaConfig)

KonfaZelData::KonfaZelData() = default;
KONFA_MEMBERWISE(KonfaZelData)

Report::Report() : hitSubTaskID("hitSubTaskID") {}
KONFA_MEMBERWISE(Report)

KonfaZelContent::KonfaZelContent() : expData("expData"), conditionID("conditionID") {}
KONFA_MEMBERWISE(KonfaZelContent)

KonfaBizContent::KonfaBizContent() : zel("zel") {}
KONFA_MEMBERWISE(KonfaBizContent)

KonfaData::KonfaData() = default;
KonfaData::KonfaData(std::string k) : key(std::move(k)) {}
KONFA_MEMBERWISE(KonfaData)

Config::Config()
    : key("key"),
      value("value"),
      op("op", 0),
      debugInfo("debugInfo"),
      report("report"),
      bizContent("bizContent") {}
KONFA_MEMBERWISE(Config)

#undef KONFA_MEMBERWISE

bool KonfaData::boolValue() const {
  // The match is exact: "TRUE" and "Yes" give false.
  return config_value == "true" || config_value == "True" || config_value == "YES" ||
         config_value == "yes" || config_value == "1";
}

// Conversion stops at the first character that does not fit: "12px" gives 12 and "3.9" gives 3,
// while empty text throws.
int32_t KonfaData::intValue() const { return std::stoi(config_value); }

float KonfaData::floatValue() const { return std::stof(config_value); }

double KonfaData::doubleValue() const { return std::stod(config_value); }

std::vector<Json::Value> KonfaData::arrayValue() const {
  std::vector<Json::Value> elements;
  // Host-facing accessor that never fails: every reader error, deep
  // nesting included, gives the empty list.
  try {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    const char* begin = config_value.data();
    // Text [1,"a"] passes and gives two elements; {"a":1} parses but is no array, so the list
    // stays empty.
    if (!reader->parse(begin, begin + config_value.size(), &root, &errors) || !root.isArray()) {
      return elements;
    }
    elements.reserve(root.size());
    for (const Json::Value& element : root) elements.push_back(element);
  } catch (const std::exception&) {
    // Copying may throw midway; clearing keeps the result all or nothing.
    elements.clear();
  }
  return elements;
}

}  // namespace konfa
