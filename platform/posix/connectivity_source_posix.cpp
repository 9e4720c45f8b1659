// Connectivity from netlink route sockets: one socket joined to the link,
// address and route groups only says "something changed"; on every wake-up
// a second socket dumps links, addresses and routes afresh, so no state is
// patched from single notifications and a lost notification (ENOBUFS)
// costs nothing but the re-dump that follows.
#include "platform/connectivity_source.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/posix/connectivity_state.h"
#include "platform/stop_event.h"

namespace platform {
namespace {

// Large enough for any datagram the kernel builds for a dump (it sizes
// them from the page size); a truncated one is an error, never parsed.
constexpr size_t kReceiveBufferSize = 64 * 1024;
// A dump the kernel does not answer within this time ends the watch.
constexpr int kDumpTimeoutSeconds = 5;
// Dumps interrupted by concurrent changes are redone this many times; the
// last one is used as it stands (the next notification re-dumps anyway).
constexpr int kDumpAttempts = 5;

std::string ErrnoText(const char* step) {
  char text[128];
  return std::string(step) + " failed: " + strerror_r(errno, text, sizeof(text));
}

class Descriptor {
 public:
  Descriptor() = default;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

enum class ReceiveResult { kData, kEmpty, kOverrun, kError };

// One netlink datagram. Only datagrams the kernel sent (sender port 0) are
// reported as kData; others are dropped and the next one is read.
ReceiveResult ReceiveFromKernel(int fd, int flags, std::vector<char>* buffer, size_t* size,
                                std::string* error) {
  while (true) {
    sockaddr_nl from{};
    iovec io{buffer->data(), buffer->size()};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    const ssize_t n = ::recvmsg(fd, &message, flags);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return ReceiveResult::kEmpty;
      if (errno == ENOBUFS) return ReceiveResult::kOverrun;
      *error = ErrnoText("netlink receive");
      return ReceiveResult::kError;
    }
    if (message.msg_namelen != sizeof(from) || from.nl_family != AF_NETLINK || from.nl_pid != 0) {
      continue;
    }
    if (message.msg_flags & MSG_TRUNC) {
      *error = "netlink receive failed: message truncated";
      return ReceiveResult::kError;
    }
    *size = static_cast<size_t>(n);
    return ReceiveResult::kData;
  }
}

bool OpenRouteSocket(uint32_t groups, Descriptor* socket_fd, std::string* error) {
  socket_fd->Reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (socket_fd->get() < 0) {
    *error = ErrnoText("netlink socket");
    return false;
  }
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = groups;
  if (::bind(socket_fd->get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    *error = ErrnoText("netlink bind");
    return false;
  }
  return true;
}

const rtattr* FindAttribute(const rtattr* first, int length, unsigned short type) {
  for (const rtattr* a = first; RTA_OK(a, length); a = RTA_NEXT(a, length)) {
    if (a->rta_type == type) return a;
  }
  return nullptr;
}

void ParseLink(const nlmsghdr* header, NetworkState* state) {
  if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
  const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
  LinkState link;
  link.index = info->ifi_index;
  link.up = (info->ifi_flags & IFF_UP) != 0;
  link.running = (info->ifi_flags & IFF_RUNNING) != 0;
  link.loopback = (info->ifi_flags & IFF_LOOPBACK) != 0;
  state->links.push_back(link);
}

void ParseAddress(const nlmsghdr* header, NetworkState* state) {
  if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return;
  const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
  if (info->ifa_family != AF_INET && info->ifa_family != AF_INET6) return;
  // The 8-bit field holds only the low flags; IFA_FLAGS has them all.
  uint32_t flags = info->ifa_flags;
  const int length = static_cast<int>(IFA_PAYLOAD(header));
  if (const rtattr* a = FindAttribute(IFA_RTA(info), length, IFA_FLAGS)) {
    if (RTA_PAYLOAD(a) >= sizeof(uint32_t)) std::memcpy(&flags, RTA_DATA(a), sizeof(flags));
  }
  AddressState address;
  address.link = static_cast<int>(info->ifa_index);
  address.ipv6 = info->ifa_family == AF_INET6;
  address.global_scope = info->ifa_scope == RT_SCOPE_UNIVERSE;
  address.tentative = (flags & (IFA_F_TENTATIVE | IFA_F_DADFAILED)) != 0;
  state->addresses.push_back(address);
}

void ParseRoute(const nlmsghdr* header, NetworkState* state) {
  if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
  const auto* info = static_cast<const rtmsg*>(NLMSG_DATA(header));
  if (info->rtm_family != AF_INET && info->rtm_family != AF_INET6) return;
  if (info->rtm_dst_len != 0 || info->rtm_type != RTN_UNICAST) return;
  if (info->rtm_flags & RTM_F_CLONED) return;
  DefaultRouteState route;
  route.ipv6 = info->rtm_family == AF_INET6;
  int length = static_cast<int>(RTM_PAYLOAD(header));
  for (const rtattr* a = RTM_RTA(info); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
    if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int)) {
      int link = 0;
      std::memcpy(&link, RTA_DATA(a), sizeof(link));
      route.links.push_back(link);
    } else if (a->rta_type == RTA_MULTIPATH) {
      const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(a));
      int left = static_cast<int>(RTA_PAYLOAD(a));
      while (RTNH_OK(hop, left)) {
        route.links.push_back(hop->rtnh_ifindex);
        left -= NLMSG_ALIGN(hop->rtnh_len);
        hop = RTNH_NEXT(hop);
      }
    }
  }
  state->default_routes.push_back(route);
}

// Dumps one table over the query socket and adds what it holds to *state.
// *interrupted tells that the kernel's table changed during the dump.
bool DumpTable(int fd, uint16_t type, uint32_t sequence, std::vector<char>* buffer,
               NetworkState* state, bool* interrupted, std::string* error) {
  struct {
    nlmsghdr header;
    // Large enough for each request's family header; only the family
    // (AF_UNSPEC: every family) is read by the kernel here.
    union {
      ifinfomsg link;
      ifaddrmsg address;
      rtmsg route;
    } body;
  } request{};
  size_t body_size = sizeof(rtmsg);
  if (type == RTM_GETLINK) body_size = sizeof(ifinfomsg);
  if (type == RTM_GETADDR) body_size = sizeof(ifaddrmsg);
  request.header.nlmsg_len = NLMSG_LENGTH(body_size);
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = sequence;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  while (::sendto(fd, &request, request.header.nlmsg_len, 0,
                  reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel)) < 0) {
    if (errno != EINTR) {
      *error = ErrnoText("netlink dump request");
      return false;
    }
  }

  while (true) {
    size_t size = 0;
    const ReceiveResult result = ReceiveFromKernel(fd, 0, buffer, &size, error);
    if (result == ReceiveResult::kError) return false;
    if (result == ReceiveResult::kEmpty) {
      *error = "netlink dump failed: no answer from the kernel";
      return false;
    }
    if (result == ReceiveResult::kOverrun) {
      *error = "netlink dump failed: receive buffer overrun";
      return false;
    }
    int left = static_cast<int>(size);
    for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer->data()); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
      if (header->nlmsg_seq != sequence) continue;
      if (header->nlmsg_flags & NLM_F_DUMP_INTR) *interrupted = true;
      switch (header->nlmsg_type) {
        case NLMSG_DONE:
          return true;
        case NLMSG_ERROR: {
          const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
          if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)) || failure->error == 0) break;
          errno = -failure->error;
          *error = ErrnoText("netlink dump");
          return false;
        }
        case RTM_NEWLINK:
          ParseLink(header, state);
          break;
        case RTM_NEWADDR:
          ParseAddress(header, state);
          break;
        case RTM_NEWROUTE:
          ParseRoute(header, state);
          break;
        default:
          break;
      }
    }
  }
}

class NetlinkConnectivitySource : public ConnectivitySource {
 public:
  NetlinkConnectivitySource() : buffer_(kReceiveBufferSize) {}

  bool Watch(const StopEvent& stop, ConnectivityObserver& observer, std::string* error) override {
    if (!Open(error)) return false;
    uint32_t flags = 0;
    if (!ComputeFlags(&flags, error)) return false;
    observer.OnConnectivityBaseline(flags);

    pollfd waits[2] = {{events_.get(), POLLIN, 0},
                       {static_cast<int>(stop.NativeHandle()), POLLIN, 0}};
    while (true) {
      const int n = ::poll(waits, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        *error = ErrnoText("poll");
        return false;
      }
      if (waits[1].revents != 0) return true;
      if (waits[0].revents & (POLLHUP | POLLNVAL)) {
        *error = "netlink socket failed: closed";
        return false;
      }
      bool changed = false;
      if (!DrainNotifications(&changed, error)) return false;
      if (!changed) continue;
      uint32_t now = 0;
      if (!ComputeFlags(&now, error)) return false;
      if (now != flags) {
        flags = now;
        observer.OnConnectivityChanged(flags);
      }
    }
  }

 private:
  bool Open(std::string* error) {
    const uint32_t groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR |
                            RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (!OpenRouteSocket(groups, &events_, error)) return false;
    if (!OpenRouteSocket(0, &queries_, error)) return false;
    const timeval timeout{kDumpTimeoutSeconds, 0};
    if (::setsockopt(queries_.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0) {
      *error = ErrnoText("netlink receive timeout");
      return false;
    }
    return true;
  }

  // Reads every pending notification. *changed is true when the kernel
  // sent one, or when some were lost (ENOBUFS): either way, re-dump.
  bool DrainNotifications(bool* changed, std::string* error) {
    while (true) {
      size_t size = 0;
      switch (ReceiveFromKernel(events_.get(), MSG_DONTWAIT, &buffer_, &size, error)) {
        case ReceiveResult::kData:
        case ReceiveResult::kOverrun:
          *changed = true;
          break;
        case ReceiveResult::kEmpty:
          return true;
        case ReceiveResult::kError:
          return false;
      }
    }
  }

  bool ComputeFlags(uint32_t* flags, std::string* error) {
    NetworkState state;
    for (int attempt = 0; attempt < kDumpAttempts; ++attempt) {
      state = NetworkState();
      bool interrupted = false;
      for (uint16_t type : {RTM_GETLINK, RTM_GETADDR, RTM_GETROUTE}) {
        if (!DumpTable(queries_.get(), type, ++sequence_, &buffer_, &state, &interrupted, error)) {
          return false;
        }
      }
      if (!interrupted) break;
    }
    *flags = ConnectivityFlagsOf(state);
    return true;
  }

  Descriptor events_;
  Descriptor queries_;
  std::vector<char> buffer_;
  uint32_t sequence_ = 0;
};

}  // namespace

std::unique_ptr<ConnectivitySource> CreateConnectivitySource() {
  return std::make_unique<NetlinkConnectivitySource>();
}

}  // namespace platform
