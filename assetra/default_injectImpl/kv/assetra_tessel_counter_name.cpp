#include "assetra/default_injectImpl/kv/assetra_tessel_counter_name.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& nameMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& counterName() {
  static std::string name = "TesselSharedMemory";
  return name;
}

}  // namespace

std::string assetraTesselCounterName() {
  std::lock_guard<std::mutex> lock(nameMutex());
  return counterName();
}

void setAssetraTesselCounterName(std::string name) {
  std::lock_guard<std::mutex> lock(nameMutex());
  counterName() = std::move(name);
}
