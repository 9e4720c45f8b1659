/*
 * Returns the kernel's thread id from gettid, narrowed to 32 bits.
 */
#include "platform/thread_id.h"

#include <sys/types.h>
#include <unistd.h>

namespace platform {

int32_t CurrentThreadId() { return static_cast<int32_t>(::gettid()); }

}  // namespace platform
