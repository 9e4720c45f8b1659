// What the netlink source knows of the network after one dump, and the rule
// that turns it into connectivity flags. Pure data: the source fills it from
// the kernel's answers; tests fill it by hand.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

struct LinkState {
  int index = 0;
  bool up = false;       // administratively up
  bool running = false;  // carrier and operational state up
  bool loopback = false;
};

struct AddressState {
  int link = 0;
  bool ipv6 = false;
  bool global_scope = false;
  bool tentative = false;  // duplicate detection still running, or failed
};

// A unicast default route and the links its next hops leave through.
struct DefaultRouteState {
  bool ipv6 = false;
  std::vector<int> links;
};

struct NetworkState {
  std::vector<LinkState> links;
  std::vector<AddressState> addresses;
  std::vector<DefaultRouteState> default_routes;
};

// Per family: internet when a default route leaves through a usable link
// (up, running, not loopback) that holds a usable address (global scope,
// not tentative) of that family; else subnet when a usable link holds such
// an address; else no traffic when some link is usable; else nothing.
uint32_t ConnectivityFlagsOf(const NetworkState& state);

}  // namespace platform
