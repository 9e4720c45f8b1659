// Per-thread signal masking for threads the library owns. A thread that
// writes to sockets (TLS shutdown writes included) blocks the broken-pipe
// signal for itself only: the process-wide disposition is never changed.
#pragma once

namespace platform {

// Blocks the broken-pipe signal in the calling thread. A write to a peer
// that has gone then fails with an error instead of ending the process.
void BlockBrokenPipeSignalInThisThread();

}  // namespace platform
