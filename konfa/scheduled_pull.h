// The periodic pull loop, owned by the manager: a thread that calls `pull`
// each time the interval (whole seconds) has passed; a stop ends a wait at
// once. Start and Stop may come from any thread, the loop's own included (an
// owner let go inside `pull` detaches the loop, which then touches nothing of
// it). `pull` runs with no lock held and should hold its owner weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace konfa {

class ScheduledPull {
 public:
  ScheduledPull() = default;
  ~ScheduledPull();
  ScheduledPull(const ScheduledPull&) = delete;
  ScheduledPull& operator=(const ScheduledPull&) = delete;

  // What each loop calls, on its thread. Read at Start: set it before.
  void SetPull(std::function<void()> pull);

  // Replaces a running loop (stopped and joined before returning) with a
  // new one that first pulls one full interval from now. An interval of 0
  // or less is refused with a warning and changes nothing (a running loop
  // goes on); returns false then.
  bool Start(int32_t interval_seconds);
  // Ends the loop and waits for it (unless called on it). A pull in
  // progress on another thread is finished first.
  void Stop();
  bool IsRunning() const;

 private:
  struct Block;

  static void Loop(std::shared_ptr<Block> block, int32_t interval_seconds);
  // Ends a loop taken out of the members: joins it, or detaches it when
  // called on the loop's own thread.
  static void Halt(std::thread thread, std::shared_ptr<Block> block);

  // Guards the members below; never held while a loop is stopped, since
  // `pull` may call Start or Stop.
  mutable std::mutex control_mutex_;
  std::function<void()> pull_;
  std::thread thread_;
  // Stop flag, mutex, condition variable and a copy of `pull`, co-owned by
  // the running loop.
  std::shared_ptr<Block> block_;
};

}  // namespace konfa
