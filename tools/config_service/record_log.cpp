#include "tools/config_service/record_log.h"

#include <stdexcept>

#include "tools/config_service/service_config.h"

namespace config_service {

RecordLog::RecordLog(const std::string& path) {
  if (path.empty()) return;
  file_ = std::fopen(path.c_str(), "ae");
  if (file_ == nullptr) throw std::runtime_error("cannot open the record file " + path);
}

RecordLog::~RecordLog() {
  if (file_ != nullptr) std::fclose(file_);
}

void RecordLog::Write(const Json::Value& record) {
  if (file_ == nullptr) return;
  const std::string line = CompactJson(record) + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

void RecordLog::Flush() {
  if (file_ == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::fflush(file_);
}

}  // namespace config_service
