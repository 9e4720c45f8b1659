// The waiting side of one benchmark run whose end comes on another
// thread: that thread raises it, the benchmark thread waits. Hold it by
// shared pointer, as the raising thread may still be inside set() when
// the waiter wakes.
#pragma once

#include <atomic>

namespace assetra::bench {

class RunDone {
 public:
  void set() {
    flag_.store(1);
    flag_.notify_one();
  }
  void wait() { flag_.wait(0); }

 private:
  std::atomic<int> flag_{0};
};

}  // namespace assetra::bench
