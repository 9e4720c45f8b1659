/*
 * A helper thread waits on a condition variable until the destructor sets done_ or the limit
 * passes, and in the second case it ends the whole process.
 */
#include "tests/support/watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace ka::testing {

Watchdog::Watchdog(std::chrono::seconds limit, std::string what) {
  thread_ = std::thread([this, limit, what = std::move(what)] {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate also covers a destructor that ran before this wait began, and spurious
    // wakeups.
    if (disarmed_.wait_for(lock, limit, [this] { return done_; })) return;
    std::fprintf(stderr, "watchdog: %s did not end within %lld s (a deadlock?)\n", what.c_str(),
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    // Skips destructors and atexit handlers, which could block on the hung threads.
    std::_Exit(EXIT_FAILURE);
  });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  disarmed_.notify_all();
  thread_.join();
}

}  // namespace ka::testing
