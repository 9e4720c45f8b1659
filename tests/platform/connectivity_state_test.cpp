#include "platform/posix/connectivity_state.h"

#include <gtest/gtest.h>

#include "platform/connectivity_source.h"

namespace platform {
namespace {

constexpr LinkState kLoopback{1, true, true, true};
constexpr LinkState kEth{2, true, true, false};
constexpr LinkState kEthNoCarrier{2, true, false, false};
constexpr LinkState kEthDown{2, false, false, false};
constexpr LinkState kWlan{3, true, true, false};

constexpr AddressState kEthV4{2, false, true, false};
constexpr AddressState kEthV6{2, true, true, false};
constexpr AddressState kEthV6LinkLocal{2, true, false, false};
constexpr AddressState kEthV6Tentative{2, true, true, true};
constexpr AddressState kLoopbackV4{1, false, true, false};
constexpr AddressState kWlanV4{3, false, true, false};

DefaultRouteState V4Default(std::vector<int> links) { return {false, std::move(links)}; }
DefaultRouteState V6Default(std::vector<int> links) { return {true, std::move(links)}; }

TEST(ConnectivityStateTest, FlagsFollowLinksAddressesAndDefaultRoutes) {
  const struct {
    NetworkState state;
    uint32_t flags;
    const char* why;
  } kCases[] = {
      {{}, 0, "nothing at all"},
      {{{kLoopback}, {kLoopbackV4}, {V4Default({1})}}, 0, "loopback never counts"},
      {{{kEth}, {}, {}}, 0x1 | 0x2, "a usable link without addresses carries no traffic"},
      {{{kEth}, {kEthV6LinkLocal}, {V6Default({2})}},
       0x1 | 0x2,
       "an fe80:: address does not count, not even with a default route"},
      {{{kEth}, {kEthV4, kEthV6}, {}}, 0x10 | 0x100, "addresses without a default route: subnet"},
      {{{kEth}, {kEthV4, kEthV6}, {V4Default({2})}}, 0x40 | 0x100, "IPv4 default route"},
      {{{kEth}, {kEthV4, kEthV6}, {V4Default({2}), V6Default({2})}},
       0x40 | 0x400,
       "both families out"},
      {{{kEth}, {kEthV6Tentative}, {V6Default({2})}},
       0x1 | 0x2,
       "a tentative address does not count yet"},
      {{{kEthNoCarrier}, {kEthV4}, {V4Default({2})}}, 0, "up but not running"},
      {{{kEthDown}, {kEthV4}, {V4Default({2})}}, 0, "administratively down"},
      {{{kEth, kWlan}, {kWlanV4}, {V4Default({2})}},
       0x10 | 0x2,
       "the route's link must hold the address itself"},
      {{{kEth, kWlan}, {kWlanV4}, {V4Default({2, 3})}},
       0x40 | 0x2,
       "one usable next hop of several is enough"},
      {{{kEth}, {kEthV4}, {V4Default({9})}}, 0x10 | 0x2, "a route through an unknown link"},
      {{{kEth}, {kEthV4}, {V6Default({2})}}, 0x10 | 0x2, "a route of the other family"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ConnectivityFlagsOf(c.state), c.flags) << c.why;
  }
}

}  // namespace
}  // namespace platform
