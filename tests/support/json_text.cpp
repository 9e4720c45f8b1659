/*
 * Parses text with a reader built from JsonCpp's default settings and turns a failed parse into an
 * exception carrying the reader's errors and the input.
 */
#include "tests/support/json_text.h"

#include <json/reader.h>

#include <memory>
#include <stdexcept>

namespace ka::testing {

Json::Value ParseJsonText(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    throw std::runtime_error("not JSON (" + errors + "): " + text);
  }
  return value;
}

}  // namespace ka::testing
