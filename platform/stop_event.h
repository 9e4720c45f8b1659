// A manual-reset event that tells a worker thread to stop: once set it stays
// set. The thread that owns the worker creates it before the worker starts
// and destroys it only after the worker has ended (joined, or released the
// last reference it co-owns). Set, IsSet and Wait are safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class StopEvent {
 public:
  // An event that is not set; empty (and *error filled) when the system
  // refuses one.
  static std::unique_ptr<StopEvent> Create(std::string* error);

  ~StopEvent();
  StopEvent(const StopEvent&) = delete;
  StopEvent& operator=(const StopEvent&) = delete;

  void Set();
  bool IsSet() const;
  // Blocks until the event is set (or, never in practice, the wait fails).
  void Wait() const;

  // What the platform's own waits (poll on POSIX) wait on beside their
  // other sources.
  intptr_t NativeHandle() const { return handle_; }

 private:
  explicit StopEvent(intptr_t handle) : handle_(handle) {}

  const intptr_t handle_;
};

}  // namespace platform
