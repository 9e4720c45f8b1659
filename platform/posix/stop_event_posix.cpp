/*
 * Builds a stop flag on a Linux eventfd: Set adds to its counter, and IsSet and Wait poll the same
 * descriptor, with a zero or an endless timeout.
 */
#include "platform/stop_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// Waits for the event's descriptor to become readable; a set eventfd stays
// readable because nobody ever reads it.
bool PollSet(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  while (true) {
    const int n = ::poll(&entry, 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

}  // namespace

std::unique_ptr<StopEvent> StopEvent::Create(std::string* error) {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) {
    char text[128];
    // The GNU strerror_r may return a static string and leave text untouched, so its return value
    // is used.
    if (error) *error = std::string("eventfd failed: ") + strerror_r(errno, text, sizeof(text));
    return nullptr;
  }
  return std::unique_ptr<StopEvent>(new StopEvent(fd));
}

StopEvent::~StopEvent() { ::close(static_cast<int>(handle_)); }

void StopEvent::Set() {
  const uint64_t one = 1;
  // Only EINTR is retried; a counter too full to add to fails with EAGAIN, and the event is then
  // set already.
  while (::write(static_cast<int>(handle_), &one, sizeof(one)) < 0 && errno == EINTR) {
  }
}

bool StopEvent::IsSet() const { return PollSet(static_cast<int>(handle_), 0); }

void StopEvent::Wait() const { PollSet(static_cast<int>(handle_), -1); }

}  // namespace platform
