// Ends the test program when a scope runs longer than it may, so a test of
// threaded code that deadlocks fails within seconds (naming what hung)
// instead of holding CI until the test's timeout. Not a timing check: the
// limit is far above what the scope needs on a loaded machine.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace ka::testing {

class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, std::string what);
  // Disarms the watchdog.
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable disarmed_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace ka::testing
