// An ILocalDataInitListener that records every code it is told, in
// order, then runs an optional hook with the code and how many codes it
// has heard so far (a hook may call back into the client). Recording is
// thread-safe; set the hook before the listener can be told anything.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "konfa/core/konfa_interfaces.h"

namespace konfa::testing {

class InitListener : public ILocalDataInitListener {
 public:
  using Hook = std::function<void(int code, size_t count)>;

  InitListener() = default;
  explicit InitListener(Hook on_init) : hook(std::move(on_init)) {}

  void OnLocalDataInitComplete(int code) override {
    size_t count = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      codes_.push_back(code);
      count = codes_.size();
    }
    if (hook) hook(code, count);
  }
  std::vector<int> Codes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return codes_;
  }

  Hook hook;

 private:
  mutable std::mutex mutex_;
  std::vector<int> codes_;
};

}  // namespace konfa::testing
