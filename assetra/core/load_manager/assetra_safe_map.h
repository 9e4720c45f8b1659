// A map from resource id to a value, guarded by its own mutex: the batch
// loader's per-batch progress, errors and models, written from the threads
// that deliver each resource's results. Every operation may run on any
// thread at once; none hands out a reference into the map.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

template <typename Value>
class AssetraSafeMap {
 public:
  AssetraSafeMap() = default;
  AssetraSafeMap(const AssetraSafeMap&) = delete;
  AssetraSafeMap& operator=(const AssetraSafeMap&) = delete;

  // Inserts, or replaces the value of an existing key.
  void setValueForKey(Value value, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    map_[key] = std::move(value);
  }
  // In ascending order.
  std::vector<std::string> allKeys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> keys;
    keys.reserve(map_.size());
    for (const auto& entry : map_) keys.push_back(entry.first);
    return keys;
  }
  std::map<std::string, Value> copyMap() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return map_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Value> map_;
};
