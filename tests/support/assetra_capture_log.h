// A VANTLogProtocol that keeps every line, and a helper that routes the
// resource client's log into one: it hands the process-wide centre a
// fresh parameter record (with a key-value factory that makes no stores)
// and builds its mediator centre. Safe for concurrent use.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "assetra/core/model/assetra_param.h"
#include "assetra/core/protocol/assetra_kv_storage_protocol.h"
#include "assetra/core/protocol/vant_log_protocol.h"

namespace assetra::testing {

class AssetraCaptureLog : public VANTLogProtocol {
 public:
  struct Line {
    int level;
    std::string tag;
    std::string file;
    std::string function;
    int line;
    std::string message;
  };

  void log(VANTLogLevel level, std::string tag, const char* file, const char* function, int line,
           std::string message) override;
  void setLogLevel(VANTLogLevel) override {}
  void flushLog() override {}

  std::vector<Line> Lines() const;
  // Whether any message contains `needle`.
  bool Contains(const std::string& needle) const;
  // How many messages contain `needle`.
  int Count(const std::string& needle) const;
  // Waits until at least `count` messages contain `needle` (lines logged
  // from a worker may come after what the test waits on); false at the
  // timeout.
  bool WaitFor(const std::string& needle, int count = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  // Every message, one per line, for failure output.
  std::string Text() const;
  void Clear();

 private:
  int CountLocked(const std::string& needle) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::vector<Line> lines_;
};

// A logger that drops every line (benchmarks: no log cost in the times).
class DroppingLog : public VANTLogProtocol {
 public:
  void log(VANTLogLevel, std::string, const char*, const char*, int, std::string) override {}
  void setLogLevel(VANTLogLevel) override {}
  void flushLog() override {}
};

// A factory that accepts its root and makes no stores.
class NullKVStorageFactory : public AssetraKVStorageFactoryProtocol {
 public:
  std::shared_ptr<AssetraKVStorageProtocol> createKVStorageWithName(std::string, bool) override {
    return nullptr;
  }
};

// initSDK of the process-wide centre with a record whose logger is a new
// capture log; `adjust` may change the record first. Returns the log,
// emptied of initSDK's own lines.
std::shared_ptr<AssetraCaptureLog> InstallCaptureLog(
    const std::function<void(AssetraParam&)>& adjust = nullptr);

}  // namespace assetra::testing
