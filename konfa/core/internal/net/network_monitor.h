// Watches the machine's connectivity on a thread of its own, logs every
// reported change and calls back when internet access is regained. The
// manager owns one: it sets the callback, then Start; Stop (or the
// destructor) ends the thread. Start and Stop may come from any thread,
// including the callback's own (then the thread is left to end by itself).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/connectivity_source.h"

namespace konfa {

class NetworkMonitor {
 public:
  using SourceFactory = std::function<std::unique_ptr<platform::ConnectivitySource>()>;

  // Watches with the platform's connectivity source.
  NetworkMonitor();
  // Watches with the sources `factory` makes (called on the monitor thread
  // at each start; an empty result ends that thread with an error line).
  explicit NetworkMonitor(SourceFactory factory);
  ~NetworkMonitor();
  NetworkMonitor(const NetworkMonitor&) = delete;
  NetworkMonitor& operator=(const NetworkMonitor&) = delete;

  // Called on the monitor thread on each change from no internet access to
  // internet access (IPv4 or IPv6). Read at Start: set it before.
  void SetNetworkChangedCallback(std::function<void()> callback);

  // Starts the monitor thread unless the monitor runs. A monitor whose
  // thread ended on a failure still counts as running and is not restarted.
  void Start();
  // Ends the monitor thread and waits for it (unless called on it).
  void Stop();
  bool IsRunning() const;

 private:
  struct State;
  class Observer;

  static void networkMonitorThread(std::shared_ptr<State> state);
  // One report from the source, on the monitor thread.
  static void ConnectivityChanged(State& state, uint32_t flags);

  const SourceFactory factory_;
  std::function<void()> network_changed_callback_;
  // Guards the members below; never held while a thread is joined.
  mutable std::mutex control_mutex_;
  std::thread thread_;
  // Co-owned by the running thread; holds the running flag and the stop
  // event, which is closed only once both owners let go.
  std::shared_ptr<State> state_;
};

// The log text of one report: "Network connectivity changed: N (words)".
std::string DescribeConnectivity(uint32_t flags);

}  // namespace konfa
