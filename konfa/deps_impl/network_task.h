// Threads of the default network: each request and each background stop
// runs on its own detached thread with the broken-pipe signal blocked, and
// dropping its handle never waits. A process-wide count of these threads,
// shared with the client's other detached threads (counted_thread.h), lets
// a host (and every test) wait for none to remain before it exits, so none
// touches OpenSSL or a host callback after the clean-up. Thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/export.h"

namespace konfa {

// Handle of one started task: tells whether it has ended. Copyable; never
// joins.
class NetworkTaskHandle {
 public:
  NetworkTaskHandle() = default;
  explicit NetworkTaskHandle(std::shared_ptr<const std::atomic<bool>> done);
  bool IsReady() const;

 private:
  std::shared_ptr<const std::atomic<bool>> done_;
};

// Runs `body` on a new detached thread, counted until its last step.
// Exceptions escaping `body` are dropped. Throws std::system_error when no
// thread can be started (nothing is counted then).
NetworkTaskHandle StartNetworkTask(std::function<void()> body);

// Network threads and the client's other detached threads (asynchronous
// reads of all items) still running, process-wide.
KA_EXPORT int NetworkTasksInFlight();

// Waits up to `timeout_ms` for NetworkTasksInFlight() to reach 0; true when
// it did. Call before the process exits, after destroying the clients.
KA_EXPORT bool WaitForNetworkTasks(int timeout_ms);

}  // namespace konfa
