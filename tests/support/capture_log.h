// An ILog that keeps every line it is given, for tests that check what
// was (or was never) logged. Safe for concurrent use.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "konfa/core/konfa_interfaces.h"

namespace konfa::testing {

class CaptureLog : public ILog {
 public:
  struct Raw {
    int level;
    std::string file;
    int line;
    std::string function;
    std::string message;
  };

  explicit CaptureLog(int level = 0) : level_(level) {}

  void Log(const std::string& line) override;
  void LevelLog(int level, const std::string& line) override;
  void RawLog(int level, const std::string& file, int line, const std::string& function,
              const std::string& message) override;
  int GetLogLevel() override { return level_; }

  std::vector<std::string> Lines() const;
  std::vector<Raw> RawLines() const;
  // Whether any line contains `needle`.
  bool Contains(const std::string& needle) const;
  // The joined text of every line, for failure messages.
  std::string Text() const;
  void Clear();

 private:
  const int level_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<Raw> raw_;
};

}  // namespace konfa::testing
