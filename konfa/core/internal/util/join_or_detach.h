// Ends the wait for a thread that may be the calling one: a thread cannot
// join itself, so when the last owner lets go of it from its own thread
// it is detached and ends by itself once that call returns. Stateless.
#pragma once

#include <thread>

namespace konfa {

// Joins a joinable thread, or detaches it when it is the calling thread;
// nothing for a thread that is not joinable.
inline void JoinOrDetachSelf(std::thread& thread) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

}  // namespace konfa
