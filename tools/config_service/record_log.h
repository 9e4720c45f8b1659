// The request log of the local configuration service: one compact JSON
// object per line, written and flushed before the answer goes out, so a
// client that has its answer finds the record. Thread-safe.
#pragma once

#include <json/value.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace config_service {

class RecordLog {
 public:
  // An empty path keeps no log. Throws std::runtime_error when the file
  // cannot be opened.
  explicit RecordLog(const std::string& path);
  ~RecordLog();
  RecordLog(const RecordLog&) = delete;
  RecordLog& operator=(const RecordLog&) = delete;

  void Write(const Json::Value& record);
  void Flush();

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

}  // namespace config_service
