#include "konfa/core/internal/util/util.h"

#include <json/reader.h>

#include <chrono>

#include "konfa/core/internal/util/log.h"

namespace konfa {

bool StringToJson(const std::string& text, Json::Value& value, JsonLogPolicy policy) {
  bool parsed = false;
  try {
    Json::Reader reader;
    parsed = reader.parse(text, value, /*collectComments=*/false);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (!parsed) {
    const std::string shown = policy == JsonLogPolicy::kShowDocument ? text : std::string();
    KONFA_LOGE("Failed, document=[%s]", shown);
  }
  return parsed;
}

int64_t GetCurrentTimeMs() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

}  // namespace konfa
