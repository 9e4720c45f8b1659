// The tests' side of a second host process (assetra_e2e_peer): started
// with fork+exec on a resource and key-value root it may share with
// others, driven by command lines, its answer lines awaited with bounds.
// Make it on the test's main thread; the destructor kills a process that
// is still running.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace assetra::testing {

struct HostProcessOptions {
  std::string service;  // the configuration service's base address
  std::string root;     // "<root>/kv" and "<root>/res"
  std::string device;
  std::string counter;  // the change counter's block name
  bool multiProcess = false;
  bool mainProcess = false;
};

// What a "done" line said.
struct PeerLoad {
  bool answered = false;  // a "done" line came in time
  bool success = false;
  int code = 0;
  int version = -1;
  std::string md5;
  std::string localPath;
};

class HostProcess {
 public:
  // Starts the process (lock files retried every 25 ms for up to 20 s)
  // and waits for its instance; a failed start fails the test.
  explicit HostProcess(const HostProcessOptions& options);
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // The instance's app root, as the process reported it.
  const std::string& appRoot() const { return appRoot_; }
  pid_t pid() const { return child_.pid(); }

  void Send(const std::string& command);
  // The next line that begins with `prefix`; other lines are kept for
  // later waits. Empty when none came in time.
  std::string Await(const std::string& prefix, int timeoutMs = 30000);
  // The "done" line of the load called `name`.
  PeerLoad AwaitLoad(const std::string& name);
  // Whether any descriptor of the process is open on `path` as it stands
  // (a file unlinked since it was opened does not count).
  bool HasOpen(const std::string& path) const;
  // Polls HasOpen; false when it never held within the time.
  bool WaitUntilOpen(const std::string& path, int timeoutMs = 20000) const;
  // Sends "quit" and waits for the end: the exit status, or 128 + signal.
  int Quit();
  // SIGKILL, then the status.
  int Kill();

 private:
  ka::testing::ChildProcess child_;
  std::vector<std::string> kept_;
  std::string appRoot_;
};

}  // namespace assetra::testing
