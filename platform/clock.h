// Calendar conversions that are safe to call from any thread (the
// non-reentrant C forms share one static buffer).
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// Fills *out with the UTC calendar time of `seconds` since 1970.
// Returns false when the time cannot be represented.
bool UtcCalendarTime(int64_t seconds, std::tm* out);

}  // namespace platform
