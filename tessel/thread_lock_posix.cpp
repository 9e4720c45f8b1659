#include "tessel/thread_lock.h"

namespace tessel {

void ThreadLock::ThreadOnce(std::once_flag* once, void (*function)()) {
  if (once == nullptr || function == nullptr) return;
  std::call_once(*once, function);
}

}  // namespace tessel
