/*
 * Runs the peer program as a child process and talks to it in lines: commands go out through Send,
 * and answers are picked by prefix through Await. The constructor starts the child and blocks
 * until its READY line. Lines read while waiting for something else stay in kept_, so answers may
 * be awaited in another order than they arrive. Quit and Kill both end by waiting for the child's
 * status.
 */
#include "tests/assetra/e2e/host_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <sstream>

#include "tests/support/eventually.h"
#include "tests/support/process.h"

namespace assetra::testing {

namespace {

std::vector<std::string> Arguments(const HostProcessOptions& options) {
  // The retry argument means 800 tries 25 ms apart: 800 * 25 = 20000 ms.
  std::vector<std::string> argv = {ka::testing::HelperPath("assetra_e2e_peer"),
                                   "--service", options.service, "--root", options.root,
                                   "--device", options.device, "--counter", options.counter,
                                   "--lock-retry", "800:25"};
  if (options.multiProcess) argv.push_back("--multi");
  if (options.mainProcess) argv.push_back("--main");
  return argv;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

HostProcess::HostProcess(const HostProcessOptions& options) : child_(Arguments(options)) {
  const std::string ready = Await("READY ", 60000);
  EXPECT_FALSE(ready.empty()) << options.device << " did not start";
  if (!ready.empty()) appRoot_ = ready.substr(6);
}

void HostProcess::Send(const std::string& command) {
  EXPECT_TRUE(child_.WriteLine(command)) << command;
}

// Searches the kept lines first, oldest first, then reads new ones. The time left is worked out
// anew before each read, so a stream of other lines cannot stretch the wait.
std::string HostProcess::Await(const std::string& prefix, int timeoutMs) {
  for (auto kept = kept_.begin(); kept != kept_.end(); ++kept) {
    if (!StartsWith(*kept, prefix)) continue;
    const std::string line = *kept;
    kept_.erase(kept);
    return line;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    std::string line;
    if (left <= 0 || !child_.ReadLine(&line, static_cast<int>(left))) return std::string();
    if (StartsWith(line, prefix)) return line;
    kept_.push_back(line);
  }
}

PeerLoad HostProcess::AwaitLoad(const std::string& name) {
  PeerLoad load;
  // The blank after the name keeps a wait for "r1" from taking the line of "r10". After a timeout
  // the line is empty, the extraction fails and `answered` stays false.
  std::istringstream line(Await("done " + name + " "));
  std::string done, loadName, outcome;
  if (!(line >> done >> loadName >> outcome)) return load;
  load.answered = true;
  load.success = outcome == "ok";
  if (load.success) {
    line >> load.version >> load.md5 >> load.localPath;
  } else {
    line >> load.code;
  }
  return load;
}

bool HostProcess::HasOpen(const std::string& path) const {
  return ka::testing::ProcessHasOpen(pid(), path);
}

bool HostProcess::WaitUntilOpen(const std::string& path, int timeoutMs) const {
  return ka::testing::Eventually([&] { return HasOpen(path); },
                                 std::chrono::milliseconds(timeoutMs),
                                 std::chrono::milliseconds(5));
}

int HostProcess::Quit() {
  Send("quit");
  if (Await("bye", 60000).empty()) {
    ADD_FAILURE() << "the process did not end its work";
    // Without this, Wait could block on a child that never ends.
    child_.Kill(SIGKILL);
  }
  return child_.Wait();
}

int HostProcess::Kill() {
  child_.Kill(SIGKILL);
  return child_.Wait();
}

}  // namespace assetra::testing
