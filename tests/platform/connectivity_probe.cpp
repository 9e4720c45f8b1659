// Helper run inside a fresh network namespace ("unshare -rn"): runs setup
// commands, watches connectivity with the platform's source, then runs one
// step command at a time and prints the change each one caused.
//
//   connectivity_probe <flags the setup settles to>
//   stdin:  setup command lines, a line "watch", then "<expected> <command>"
//           lines (expected flags after the command, hex or decimal)
//   stdout: "settled", one "<command> -> 0x<flags>|unchanged|failed|timeout"
//           per step, then "reports <changes seen after settling>"
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include "platform/connectivity_source.h"
#include "platform/stop_event.h"

namespace {

constexpr auto kWait = std::chrono::seconds(15);

class Recorder : public platform::ConnectivityObserver {
 public:
  void OnConnectivityBaseline(uint32_t flags) override {
    std::lock_guard<std::mutex> lock(mutex);
    current = flags;
    watching = true;
    cv.notify_all();
  }
  void OnConnectivityChanged(uint32_t flags) override {
    std::lock_guard<std::mutex> lock(mutex);
    current = flags;
    changes.push_back(flags);
    cv.notify_all();
  }
  void Ended() {
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    cv.notify_all();
  }

  std::mutex mutex;
  std::condition_variable cv;
  bool watching = false;
  bool ended = false;
  uint32_t current = 0;
  std::vector<uint32_t> changes;
};

bool Run(const std::string& command) {
  // Commands are the test's own; their output goes to stderr.
  return std::system((command + " 1>&2").c_str()) == 0;
}

std::string Hex(uint32_t flags) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%x", flags);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: connectivity_probe <settled flags>\n";
    return 2;
  }
  const uint32_t settled = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0));
  const char* path = std::getenv("PATH");
  setenv("PATH", (std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin").c_str(), 1);

  std::string line;
  while (std::getline(std::cin, line) && line != "watch") {
    if (!Run(line)) {
      std::cout << "setup failed: " << line << "\n";
      return 3;
    }
  }

  std::string error;
  std::unique_ptr<platform::StopEvent> stop = platform::StopEvent::Create(&error);
  if (!stop) {
    std::cout << error << "\n";
    return 2;
  }
  Recorder recorder;
  bool watched = false;
  std::thread watcher([&] {
    watched = platform::CreateConnectivitySource()->Watch(*stop, recorder, &error);
    recorder.Ended();
  });

  size_t first = 0;
  {
    std::unique_lock<std::mutex> lock(recorder.mutex);
    // Links come up asynchronously; changes before the settled state do
    // not count.
    if (recorder.cv.wait_for(lock, kWait, [&] {
          return recorder.ended || (recorder.watching && recorder.current == settled);
        }) &&
        !recorder.ended) {
      std::cout << "settled\n";
    } else {
      std::cout << "not settled: " << Hex(recorder.current) << "\n";
    }
    first = recorder.changes.size();
  }

  while (std::getline(std::cin, line)) {
    const size_t space = line.find(' ');
    const uint32_t expected = static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 0));
    const std::string command = line.substr(space + 1);
    std::unique_lock<std::mutex> lock(recorder.mutex);
    const bool wait = expected != recorder.current;
    const size_t seen = recorder.changes.size();
    lock.unlock();
    std::cout << command << " -> ";
    if (!Run(command)) {
      std::cout << "failed\n";
      continue;
    }
    if (!wait) {
      std::cout << "unchanged\n";
      continue;
    }
    lock.lock();
    if (recorder.cv.wait_for(lock, kWait, [&] {
          return recorder.ended || recorder.changes.size() > seen;
        }) &&
        recorder.changes.size() > seen) {
      std::cout << Hex(recorder.changes[seen]) << "\n";
    } else {
      std::cout << "timeout\n";
    }
  }

  stop->Set();
  watcher.join();
  std::cout << "reports " << recorder.changes.size() - first << "\n";
  if (!watched) {
    std::cout << "watch failed: " << error << "\n";
    return 1;
  }
  return 0;
}
