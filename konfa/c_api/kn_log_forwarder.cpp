#include "konfa/c_api/kn_log_forwarder.h"

namespace konfa {

KNLogForwarder::KNLogForwarder(KNLogCallback callback, void* user_data)
    : callback_(callback), user_data_(user_data) {}

void KNLogForwarder::Write(int level, const std::string& line) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!closed_ && callback_ != nullptr) callback_(level, line.c_str(), user_data_);
}

void KNLogForwarder::Close() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  closed_ = true;
}

}  // namespace konfa
