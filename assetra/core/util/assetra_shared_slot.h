// A shared pointer that threads read and replace at once: load, store,
// exchange and a compare-and-clear as std::atomic<std::shared_ptr<T>>
// offers them, behind a small mutex held only to copy or swap the
// pointer. Here it stands in for that type, whose load the thread
// sanitizer of this toolchain's library sees racing a later store. A
// value let go by store, exchange or clearIf is released after the
// mutex, so its destructor may wait for threads that load the slot
// meanwhile.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

template <typename T>
class AssetraSharedSlot {
 public:
  AssetraSharedSlot() = default;
  AssetraSharedSlot(std::shared_ptr<T> value) : value_(std::move(value)) {}  // NOLINT: as atomic
  AssetraSharedSlot(const AssetraSharedSlot&) = delete;
  AssetraSharedSlot& operator=(const AssetraSharedSlot&) = delete;

  std::shared_ptr<T> load() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  void store(std::shared_ptr<T> value) { exchange(std::move(value)); }
  // The earlier value, which the caller releases.
  std::shared_ptr<T> exchange(std::shared_ptr<T> value) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      value_.swap(value);
    }
    return value;
  }
  // Empties the slot when it still holds `expected` (the same pointer, as
  // compare_exchange_strong with an empty desired value); true when it did.
  bool clearIf(const std::shared_ptr<T>& expected) {
    std::shared_ptr<T> released;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (value_ != expected) return false;
      value_.swap(released);
    }
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};
