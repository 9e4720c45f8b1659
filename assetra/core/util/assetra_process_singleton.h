// Holder of a process-wide object made on first use (a function-local
// static of this type). At process exit it lets go of the object before
// its own storage goes, so threads still running then (queue workers,
// download threads) get an empty pointer instead of a destroyed object.
#pragma once

#include <atomic>
#include <memory>

template <typename T>
class AssetraProcessSingleton {
 public:
  AssetraProcessSingleton() : instance_(std::make_shared<T>()) {}
  ~AssetraProcessSingleton() { instance_.store(nullptr); }
  AssetraProcessSingleton(const AssetraProcessSingleton&) = delete;
  AssetraProcessSingleton& operator=(const AssetraProcessSingleton&) = delete;

  std::shared_ptr<T> get() const { return instance_.load(); }

 private:
  std::atomic<std::shared_ptr<T>> instance_;
};
