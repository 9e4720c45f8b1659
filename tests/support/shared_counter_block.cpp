/*
 * Gives a test its own counter file under /dev/shm and accesses it with plain system calls. The
 * constructor only picks a name; the file appears through Create or another opener, and the
 * destructor unlinks it. Read opens the file afresh on each call, so WaitForValue can poll a block
 * that does not exist yet.
 */
#include "tests/support/shared_counter_block.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "tests/support/eventually.h"

namespace ka::testing {

namespace {

std::string FreshName() {
  static std::atomic<int> sequence{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return "ka_test_counter_" + std::to_string(::getpid()) + "_" +
         std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) + "_" +
         std::to_string(sequence.fetch_add(1));
}

}  // namespace

SharedCounterBlock::SharedCounterBlock() : name_(FreshName()) {}

SharedCounterBlock::~SharedCounterBlock() { ::unlink(path().c_str()); }

std::string SharedCounterBlock::path() const {
  return "/dev/shm/" + name_ + "." + std::to_string(::geteuid());
}

bool SharedCounterBlock::Exists() const { return ::access(path().c_str(), F_OK) == 0; }

void SharedCounterBlock::Create(mode_t mode, off_t size, int32_t value) const {
  // O_EXCL makes an existing block an error instead of overwriting it.
  const int fd = ::open(path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path());
  // fchmod sets the exact mode, which the umask could narrow if it were passed to open. The
  // descriptor is already open for writing, so even a read-only mode does not stop the pwrite
  // below.
  bool ok = ::ftruncate(fd, size) == 0 && ::fchmod(fd, mode) == 0;
  if (ok && size >= static_cast<off_t>(sizeof(value))) {
    ok = ::pwrite(fd, &value, sizeof(value), 0) == static_cast<ssize_t>(sizeof(value));
  }
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot prepare " + path());
}

std::optional<int32_t> SharedCounterBlock::Read() const {
  const int fd = ::open(path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  int32_t value = 0;
  // A block shorter than the word counts as no value: with 2 bytes, pread returns 2, not 4.
  const bool ok = ::pread(fd, &value, sizeof(value), 0) == static_cast<ssize_t>(sizeof(value));
  ::close(fd);
  if (!ok) return std::nullopt;
  return value;
}

bool SharedCounterBlock::WaitForValue(int32_t value, int timeout_ms) const {
  return Eventually([&] { return Read() == value; }, std::chrono::milliseconds(timeout_ms),
                    std::chrono::milliseconds(10));
}

}  // namespace ka::testing
