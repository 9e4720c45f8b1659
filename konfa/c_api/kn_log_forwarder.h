// Forwards the configuration client's log lines to a host's C log
// callback until the service is destroyed. Lines come from any thread; one
// recursive mutex serialises them and lets Close wait for a line in
// progress (or run from inside the callback itself).
#pragma once

#include <mutex>
#include <string>

#include "konfa/konfa_c_api.h"

namespace konfa {

class KNLogForwarder {
 public:
  KNLogForwarder(KNLogCallback callback, void* user_data);
  KNLogForwarder(const KNLogForwarder&) = delete;
  KNLogForwarder& operator=(const KNLogForwarder&) = delete;

  // Calls the callback with the level and the line, unless closed.
  void Write(int level, const std::string& line);
  // After it returns, the callback is never called again.
  void Close();

 private:
  std::recursive_mutex mutex_;
  const KNLogCallback callback_;
  void* const user_data_;
  bool closed_ = false;
};

}  // namespace konfa
