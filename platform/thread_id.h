// The operating system's id of the calling thread, as log lines show it.
// Safe to call from any thread.
#pragma once

#include <cstdint>

namespace platform {

int32_t CurrentThreadId();

}  // namespace platform
