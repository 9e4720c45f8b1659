/*
 * Grades IPv4 and IPv6 separately over the same snapshot and joins the two results with OR. Each
 * family tries the grades from strongest to weakest and stops at the first that holds, so it adds
 * one flag at most.
 */
#include "platform/posix/connectivity_state.h"

#include <algorithm>

#include "platform/connectivity_source.h"

namespace platform {
namespace {

bool UsableLink(const NetworkState& state, int index) {
  return std::any_of(state.links.begin(), state.links.end(), [index](const LinkState& link) {
    return link.index == index && link.up && link.running && !link.loopback;
  });
}

bool UsableAddress(const AddressState& address, bool ipv6) {
  return address.ipv6 == ipv6 && address.global_scope && !address.tentative;
}

bool HoldsUsableAddress(const NetworkState& state, int link, bool ipv6) {
  return std::any_of(
      state.addresses.begin(), state.addresses.end(),
      [&](const AddressState& a) { return a.link == link && UsableAddress(a, ipv6); });
}

uint32_t FamilyFlags(const NetworkState& state, bool ipv6) {
  for (const DefaultRouteState& route : state.default_routes) {
    if (route.ipv6 != ipv6) continue;
    // Route and address must meet on the same link: a route through link 3 does not count while
    // the family's only usable address sits on link 2.
    for (int link : route.links) {
      if (UsableLink(state, link) && HoldsUsableAddress(state, link, ipv6)) {
        return ipv6 ? kConnectivityIpv6Internet : kConnectivityIpv4Internet;
      }
    }
  }
  for (const AddressState& address : state.addresses) {
    if (UsableAddress(address, ipv6) && UsableLink(state, address.link)) {
      return ipv6 ? kConnectivityIpv6Subnet : kConnectivityIpv4Subnet;
    }
  }
  // Links carry no family, so a single usable link without addresses yields both NoTraffic flags.
  for (const LinkState& link : state.links) {
    if (UsableLink(state, link.index)) {
      return ipv6 ? kConnectivityIpv6NoTraffic : kConnectivityIpv4NoTraffic;
    }
  }
  return 0;
}

}  // namespace

uint32_t ConnectivityFlagsOf(const NetworkState& state) {
  return FamilyFlags(state, false) | FamilyFlags(state, true);
}

}  // namespace platform
