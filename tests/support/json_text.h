// Strict parsing of JSON text for tests (service records, answers, tool
// output). Any thread.
#pragma once

#include <json/value.h>

#include <string>

namespace ka::testing {

// Throws std::runtime_error, with the text, when it is not one JSON value.
Json::Value ParseJsonText(const std::string& text);

}  // namespace ka::testing
