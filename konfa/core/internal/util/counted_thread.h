// Detached threads of the configuration client (the default network's
// tasks, the asynchronous read of all items), counted process-wide so that
// a host can wait, before it exits, until none of them runs. The count and
// its lock are never destroyed: the last thread may count down while the
// process runs its exit handlers. Thread-safe.
#pragma once

#include <functional>

namespace konfa {

// Runs `body` on a new detached thread, counted until `body` has returned
// and what it captured is gone. Exceptions escaping `body` are dropped.
// Throws std::system_error when no thread can be started (nothing is
// counted then).
void StartCountedThread(std::function<void()> body);

// Counted threads still running.
int CountedThreadsRunning();

// Waits up to `timeout_ms` until no counted thread runs; true when none
// does.
bool WaitForCountedThreads(int timeout_ms);

}  // namespace konfa
