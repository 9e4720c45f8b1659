// Another process on a store: the tessel_peer helper, started with the
// store open, then driven one command line at a time (the commands are
// listed in tessel_peer.cpp). The destructor tells it to exit; the
// ChildProcess underneath kills and reaps one that is still running.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

#include "tessel/tessel.h"
#include "tests/support/child_process.h"
#include "tests/support/process.h"

namespace ka::testing {

class Peer {
 public:
  // Opens store `id` under `root` in `mode`, encrypted with `cryptKey`
  // unless it is empty.
  Peer(const std::string& root, const std::string& id, int mode = tessel::TesselMultiProcess,
       const std::string& cryptKey = "")
      : child_({HelperPath("tessel_peer")}) {
    std::string open = "open " + root + " " + id + " " + std::to_string(mode);
    if (!cryptKey.empty()) open += " " + cryptKey;
    EXPECT_EQ(Ask(open), "ok");
  }
  ~Peer() { child_.WriteLine("exit"); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  std::string Ask(const std::string& command, int timeout_ms = 60000) {
    return child_.Ask(command, timeout_ms);
  }
  void Send(const std::string& command) { EXPECT_TRUE(child_.WriteLine(command)); }
  // The answer if one is there already; empty otherwise. (ReadLine counts
  // whole milliseconds left: a wait below 2 ms only looks at lines read
  // before.)
  std::string Poll() {
    std::string reply;
    return child_.ReadLine(&reply, 2) ? reply : "";
  }
  // The next line, or ChildProcess::kNoAnswer.
  std::string Answer(int timeout_ms = 60000) {
    std::string reply;
    return child_.ReadLine(&reply, timeout_ms) ? reply : ChildProcess::kNoAnswer;
  }
  void Kill(int signal) { child_.Kill(signal); }
  int Wait() { return child_.Wait(); }
  pid_t pid() const { return child_.pid(); }

 private:
  ChildProcess child_;
};

}  // namespace ka::testing
