/*
 * SIG_BLOCK adds SIGPIPE to the calling thread's mask and leaves signals already blocked there as
 * they are.
 */
#include <pthread.h>
#include <signal.h>

#include "platform/signal_mask.h"

namespace platform {

void BlockBrokenPipeSignalInThisThread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace platform
