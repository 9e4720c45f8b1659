// How a resource is loaded: a small value, passed by value, converting
// from and to its 32-bit mode number. Immutable; safe anywhere.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"

class KA_EXPORT AssetraLoadMode {
 public:
  enum : int32_t {
    Lock = 0,
    Update = 1,
    RealTimeUpdate = 2,  // always asks the configuration service
    FetchConfig = 3,
    Task = 4,  // a task id travels with the load
    Preload = 5,
  };

  constexpr AssetraLoadMode(int32_t mode = Lock) : mode_(mode) {}  // NOLINT: converts on purpose
  constexpr operator int32_t() const { return mode_; }

  // "Lock", "Update", "RealTimeUpdate", "FetchConfig", "Task", "Preload";
  // any other number is named "Lock".
  std::string name() const;

 private:
  int32_t mode_;
};
