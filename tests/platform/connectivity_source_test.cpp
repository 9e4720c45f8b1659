#include "platform/connectivity_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/process.h"

namespace platform {
namespace {

using ka::testing::HelperPath;
using ka::testing::RunProgram;

const char kSbinPath[] = "PATH=$PATH:/usr/sbin:/sbin; ";

// Documentation-range addresses on one end of a veth pair (this kernel has
// no dummy links); IPv6 without duplicate detection so it is usable at once.
const char kSetup[] =
    "ip link add name va type veth peer name vb\n"
    "ip link set va up\n"
    "ip link set vb up\n"
    "ip addr add 192.0.2.1/24 dev va\n"
    "ip -6 addr add 2001:db8::1/64 dev va nodad\n";
const uint32_t kSettled = kConnectivityIpv4Subnet | kConnectivityIpv6Subnet;

TEST(ConnectivitySourceTest, ReportsEachChangeOnceInANetworkNamespace) {
  if (RunProgram({"sh", "-c", std::string(kSbinPath) + "command -v ip && command -v unshare"})
          .exit_code != 0) {
    GTEST_SKIP() << "ip or unshare is not installed: the netlink source is not tested";
  }
  if (RunProgram({"unshare", "-rn", "sh", "-c",
                  std::string(kSbinPath) + "ip link add name p0 type veth peer name p1"})
          .exit_code != 0) {
    GTEST_SKIP() << "user and network namespaces are not allowed here (unshare -rn with a veth "
                    "pair failed): the netlink source is not tested";
  }

  // Each step's flags after it ran. The peer's carrier goes last: bringing
  // it back up would pass through a state where only the peer runs.
  const struct {
    uint32_t flags;
    const char* command;
  } kSteps[] = {
      {kSettled, "ip route add 198.51.100.0/24 via 192.0.2.254 dev va"},  // not a default
      {kConnectivityIpv4Internet | kConnectivityIpv6Subnet,
       "ip route add default via 192.0.2.254 dev va"},
      {kConnectivityIpv4Internet | kConnectivityIpv6Internet,
       "ip -6 route add default via 2001:db8::fe dev va"},
      {kConnectivityIpv4Internet | kConnectivityIpv6Internet,
       "ip addr add 198.51.100.9/24 dev va"},  // news that change nothing
      {kConnectivityIpv4Internet | kConnectivityIpv6Subnet, "ip -6 route del default"},
      {kSettled, "ip route del default"},
      {kConnectivityIpv4Internet | kConnectivityIpv6Subnet,
       "ip route add default via 192.0.2.254 dev va"},
      {0, "ip link set vb down"},  // va loses its carrier: up, but not running
  };
  std::string input = std::string(kSetup) + "watch\n";
  std::string expected = "settled\n";
  uint32_t current = kSettled;
  int changes = 0;
  for (const auto& step : kSteps) {
    char flags[16];
    std::snprintf(flags, sizeof(flags), "0x%x", step.flags);
    input += std::string(flags) + " " + step.command + "\n";
    expected += std::string(step.command) + " -> " +
                (step.flags == current ? std::string("unchanged") : std::string(flags)) + "\n";
    changes += step.flags == current ? 0 : 1;
    current = step.flags;
  }
  expected += "reports " + std::to_string(changes) + "\n";

  char settled[16];
  std::snprintf(settled, sizeof(settled), "0x%x", kSettled);
  const auto result =
      RunProgram({"unshare", "-rn", HelperPath("connectivity_probe"), settled}, input);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, expected);
}

}  // namespace
}  // namespace platform
