// A child program started with fork+exec whose standard input and output
// are one end of a socket pair: the test writes lines to it and reads its
// lines with a timeout. Writes never raise SIGPIPE in the test. The
// destructor kills (SIGKILL) and reaps a child still running.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ka::testing {

class ChildProcess {
 public:
  // Starts argv[0] (a path) with the arguments; throws on failure.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Sends `line` and a line feed; false when the child is gone.
  bool WriteLine(const std::string& line);
  // The next line without its line feed; false on end of output or when
  // nothing came within `timeout_ms`.
  bool ReadLine(std::string* line, int timeout_ms = 20000);
  // Reads lines until one equals `expected`; false otherwise.
  bool WaitForLine(const std::string& expected, int timeout_ms = 20000);
  // Sends `command` and gives the next line, or kNoAnswer when the child
  // is gone or said nothing within `timeout_ms`.
  std::string Ask(const std::string& command, int timeout_ms = 20000);
  static constexpr const char* kNoAnswer = "<no answer>";
  void Kill(int signal);
  // Waits for the end: exit status, or 128 + signal.
  int Wait();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffered_;
  bool reaped_ = false;
  int status_ = -1;
};

}  // namespace ka::testing
