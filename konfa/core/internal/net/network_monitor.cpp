/*
 * Runs a connectivity source on a background thread and turns its reports into a callback on the
 * step from offline to online. Start copies the factory and the callback into a State shared with
 * the thread, which works on that State alone and never touches the monitor object. Reports arrive
 * through Observer and end in ConnectivityChanged. Stop detaches the State from the monitor,
 * clears its running flag, sets the stop event and then waits for the thread, so a later Start
 * builds a fresh State.
 */
#include "konfa/core/internal/net/network_monitor.h"

#include <atomic>
#include <exception>
#include <utility>

#include "konfa/core/internal/util/join_or_detach.h"
#include "konfa/core/internal/util/log.h"
#include "platform/stop_event.h"

namespace konfa {

struct NetworkMonitor::State {
  SourceFactory factory;
  std::function<void()> network_changed_callback;
  std::unique_ptr<platform::StopEvent> stop_event;
  std::atomic<bool> running{true};
  // Read and written on the monitor thread only.
  bool internet_available = false;
};

namespace {

constexpr uint32_t kInternetFlags =
    platform::kConnectivityIpv4Internet | platform::kConnectivityIpv6Internet;

}  // namespace

// Holds a plain reference, which is valid because the observer lives on the monitor thread's stack
// while that thread's shared_ptr keeps the State alive.
class NetworkMonitor::Observer : public platform::ConnectivityObserver {
 public:
  explicit Observer(State& state) : state_(state) {}
  void OnConnectivityChanged(uint32_t flags) override { ConnectivityChanged(state_, flags); }

 private:
  State& state_;
};

void NetworkMonitor::ConnectivityChanged(State& state, uint32_t flags) {
  KONFA_LOGI("%s", DescribeConnectivity(flags));
  const bool internet = (flags & kInternetFlags) != 0;
  // Fires on the edge only. internet_available starts false, so a first report with internet
  // access also calls back; gaining IPv6 while IPv4 is already up does not. The running test
  // suppresses callbacks once Stop has cleared the flag.
  if (!state.internet_available && internet && state.network_changed_callback &&
      state.running) {
    try {
      state.network_changed_callback();
    } catch (const std::exception& e) {
      KONFA_LOGE("network changed callback failed: %s", e.what());
    } catch (...) {
      KONFA_LOGE("network changed callback failed");
    }
  }
  // Updated after the callback, even one that threw. The callback may have stopped the monitor,
  // but the thread's own reference keeps state valid here.
  state.internet_available = internet;
}

std::string DescribeConnectivity(uint32_t flags) {
  static const struct {
    uint32_t bit;
    const char* word;
  } kWords[] = {
      {platform::kConnectivityIpv4Internet, "IPv4 Internet "},
      {platform::kConnectivityIpv4LocalNetwork, "IPv4 Local "},
      {platform::kConnectivityIpv4Subnet, "IPv4 Subnet "},
      {platform::kConnectivityIpv4NoTraffic, "IPv4 NoTraffic "},
      {platform::kConnectivityIpv6Internet, "IPv6 Internet "},
      {platform::kConnectivityIpv6LocalNetwork, "IPv6 Local "},
      {platform::kConnectivityIpv6Subnet, "IPv6 Subnet "},
      {platform::kConnectivityIpv6NoTraffic, "IPv6 NoTraffic "},
  };
  // Each word brings its own trailing space, so one set bit reads "(IPv4 Internet )", while zero
  // reads "0 (Disconnected)".
  std::string text = "Network connectivity changed: " + std::to_string(flags) + " (";
  if (flags == 0) text += "Disconnected";
  for (const auto& entry : kWords) {
    if (flags & entry.bit) text += entry.word;
  }
  return text + ")";
}

NetworkMonitor::NetworkMonitor() : NetworkMonitor(platform::CreateConnectivitySource) {}

NetworkMonitor::NetworkMonitor(SourceFactory factory) : factory_(std::move(factory)) {}

NetworkMonitor::~NetworkMonitor() { Stop(); }

// A running thread keeps the copy made at its start; a new callback takes effect after the next
// Stop and Start.
void NetworkMonitor::SetNetworkChangedCallback(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(control_mutex_);
  network_changed_callback_ = std::move(callback);
}

void NetworkMonitor::Start() {
  std::lock_guard<std::mutex> lock(control_mutex_);
  // A thread that ended on a failure still holds its place.
  if (state_) return;
  std::string error;
  auto state = std::make_shared<State>();
  state->stop_event = platform::StopEvent::Create(&error);
  // state_ is still empty here, so a later Start can try again.
  if (!state->stop_event) {
    KONFA_LOGE("%s", error);
    return;
  }
  state->factory = factory_;
  state->network_changed_callback = network_changed_callback_;
  thread_ = std::thread(&NetworkMonitor::networkMonitorThread, state);
  // Stored only after the thread exists: if creating the thread throws, the monitor does not count
  // as started.
  state_ = std::move(state);
}

void NetworkMonitor::Stop() {
  std::thread thread;
  std::shared_ptr<State> state;
  {
    // Joined outside the control mutex: the callback on the monitor thread
    // may itself call Start or Stop.
    std::lock_guard<std::mutex> lock(control_mutex_);
    thread = std::move(thread_);
    state = std::move(state_);
  }
  // Never started or already stopped. Of two concurrent calls, the one that finds the state gone
  // returns without waiting for the thread.
  if (!state) return;
  // Cleared before the event is set, so a report handled while the thread is being woken no longer
  // starts the callback.
  state->running = false;
  state->stop_event->Set();
  // On its own thread (the callback let the monitor go) the thread cannot be
  // joined; it sees the event, ends, and frees the state last.
  JoinOrDetachSelf(thread);
}

bool NetworkMonitor::IsRunning() const {
  std::lock_guard<std::mutex> lock(control_mutex_);
  return state_ && state_->running;
}

void NetworkMonitor::networkMonitorThread(std::shared_ptr<State> state) {
  try {
    // Stop may have come before the thread got this far; then no source is created.
    if (!state->running) return;
    std::unique_ptr<platform::ConnectivitySource> source =
        state->factory ? state->factory() : nullptr;
    if (!source) {
      KONFA_LOGE("no connectivity source");
      return;
    }
    Observer observer(*state);
    std::string error;
    if (!source->Watch(*state->stop_event, observer, &error)) {
      KONFA_LOGE("%s", error);
    }
  } catch (const std::exception& e) {
    KONFA_LOGE("monitor thread failed: %s", e.what());
  }
}

}  // namespace konfa
