#include "platform/clock.h"

namespace platform {

bool UtcCalendarTime(int64_t seconds, std::tm* out) {
  const time_t t = static_cast<time_t>(seconds);
  return ::gmtime_r(&t, out) != nullptr;
}

}  // namespace platform
