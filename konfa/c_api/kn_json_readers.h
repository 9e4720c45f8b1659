// Readers of the JSON texts that the flat C interface takes in place of
// maps and lists: parameter objects, scene-id arrays and key arrays. All
// lenient: a null, empty or malformed text, or a root of another kind,
// gives an empty result. Never throw except std::bad_alloc. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>

namespace konfa {

// Members of a top-level object: strings as they are, numbers as text;
// booleans, nulls, arrays and objects are skipped.
std::map<std::string, std::string> ReadParamObject(const char* text);

// Elements of a top-level array that are integers within 64 bits (an
// integral real such as 7.0 included), in order; others are skipped.
std::vector<int64_t> ReadSceneIds(const char* text);

// Elements of a top-level array as text, in order: strings as they are,
// numbers as NumberText, booleans "true"/"false", null as ""; arrays and
// objects are skipped.
std::vector<std::string> ReadKeys(const char* text);

// An integer as decimal text; any other number as the shortest text that
// reads back to the same double.
std::string NumberText(const Json::Value& number);

}  // namespace konfa
