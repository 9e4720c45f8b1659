#include "assetra/native/assetra_c_log.h"

#include "assetra/native/assetra_c_slots.h"

namespace assetra_native {

void log(int32_t level, const std::string& text) noexcept {
  if (const AssetraLogCallback sink = AssetraCSlots::log.load()) sink(level, text.c_str());
}

}  // namespace assetra_native
