#include "konfa/core/internal/util/util.h"

#include <json/reader.h>

#include <chrono>

#include "konfa/core/internal/util/log.h"

namespace konfa {

bool StringToJson(const std::string& text, Json::Value& value, JsonLogPolicy policy) {
  // A reader costs several allocations to make, more than parsing a small
  // text; each thread keeps one (a parse resets all its state). Parsing
  // from the text's own bytes spares the reader's copy of the document.
  thread_local Json::Reader reader;
  bool parsed = false;
  try {
    parsed = reader.parse(text.data(), text.data() + text.size(), value,
                          /*collectComments=*/false);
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
