/*
 * Returns the calling process's id, widened to 64 bits.
 */
#include "platform/process_id.h"

#include <unistd.h>

namespace platform {

int64_t CurrentProcessId() { return static_cast<int64_t>(::getpid()); }

}  // namespace platform
