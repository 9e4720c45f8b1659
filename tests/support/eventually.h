// Polls a condition that nobody reports, such as another process's state,
// until it holds or a bounded time has passed, so a hang fails the test.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace ka::testing {

// Whether `done` became true within `limit`, asked every `pause`.
inline bool Eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20),
                       std::chrono::milliseconds pause = std::chrono::milliseconds(2)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(pause);
  }
  return true;
}

}  // namespace ka::testing
