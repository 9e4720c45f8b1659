// The operating system's id of the calling process, for names that must
// differ between the processes sharing a folder. Safe from any thread.
#pragma once

#include <cstdint>

namespace platform {

int64_t CurrentProcessId();

}  // namespace platform
