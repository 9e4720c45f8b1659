// Small helpers shared by the configuration client core: lenient JSON
// parsing of a text, and the wall clock in milliseconds.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

namespace konfa {

// Whether a failed parse may show the text in its log line. Decrypted
// answers are always kRedactDocument: they carry item values.
enum class JsonLogPolicy { kShowDocument, kRedactDocument };

// Parses text with the lenient reader (comments allowed, any root). Never
// throws: every reader failure, deep nesting included, returns false and
// logs "Failed, document=[...]".
bool StringToJson(const std::string& text, Json::Value& value,
                  JsonLogPolicy policy = JsonLogPolicy::kShowDocument);

// Milliseconds since 1970-01-01 UTC.
int64_t GetCurrentTimeMs();

}  // namespace konfa
