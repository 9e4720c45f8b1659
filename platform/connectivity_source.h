// The machine's network connectivity as a set of flags, watched on the
// caller's thread until a stop event is set. The network monitor runs one
// source on its own thread; the flags carry the bit meanings its log lines
// and its "internet regained" rule use. A source is used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class StopEvent;

// Per family at most one level is set: no traffic (a usable link, no
// usable address), subnet (a usable address, no way out), local network,
// internet.
enum ConnectivityFlag : uint32_t {
  kConnectivityIpv4NoTraffic = 0x1,
  kConnectivityIpv6NoTraffic = 0x2,
  kConnectivityIpv4Subnet = 0x10,
  kConnectivityIpv4LocalNetwork = 0x20,
  kConnectivityIpv4Internet = 0x40,
  kConnectivityIpv6Subnet = 0x100,
  kConnectivityIpv6LocalNetwork = 0x200,
  kConnectivityIpv6Internet = 0x400,
};

// Called on the watching thread.
class ConnectivityObserver {
 public:
  virtual ~ConnectivityObserver() = default;
  // The first state computed after watching begins; not a change.
  virtual void OnConnectivityBaseline(uint32_t /*flags*/) {}
  // The flags differ from the last ones computed.
  virtual void OnConnectivityChanged(uint32_t flags) = 0;
};

class ConnectivitySource {
 public:
  virtual ~ConnectivitySource() = default;

  // Watches until `stop` is set, then returns true. Returns false with
  // *error naming the failed step when watching cannot go on.
  virtual bool Watch(const StopEvent& stop, ConnectivityObserver& observer,
                     std::string* error) = 0;
};

// The platform's source (a netlink route socket on Linux). It opens what it
// needs when Watch begins, on the watching thread.
std::unique_ptr<ConnectivitySource> CreateConnectivitySource();

}  // namespace platform
