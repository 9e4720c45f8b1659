#include "platform/shared_counter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/posix/errno_keeper.h"

namespace platform {

namespace {

constexpr off_t kBlockSize = sizeof(int32_t);

// /dev/shm is shared by every user: the user id in the name keeps one
// block per user, as a per-session name would.
std::string BlockName(const std::string& name) {
  return "/" + name + "." + std::to_string(::geteuid());
}

// Another user may have made a block of this name first; one we did not
// make private could be read or moved by anyone.
bool IsPrivate(const struct stat& st) {
  return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Refuses a block that is not private to us, and gives a short one its
// 4 bytes: a block just made is 0 bytes long, and touching a mapping past
// the end of its object raises SIGBUS.
bool PrepareBlock(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (!IsPrivate(st)) {
    errno = EACCES;
    return false;
  }
  if (st.st_size >= kBlockSize) return true;
  int rc;
  do {
    rc = ::ftruncate(fd, kBlockSize);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

std::atomic_ref<int32_t> Word(int32_t* word) { return std::atomic_ref<int32_t>(*word); }

}  // namespace

SharedCounter::~SharedCounter() {
  if (word_ != nullptr) ::munmap(word_, kBlockSize);
  if (fd_ >= 0) ::close(fd_);
}

bool SharedCounter::Open(const std::string& name, bool create) {
  if (fd_ >= 0) {
    errno = EINVAL;
    return false;
  }
  const int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
  fd_ = ::shm_open(BlockName(name).c_str(), flags, 0600);
  if (fd_ < 0) return false;
  if (PrepareBlock(fd_)) return true;
  {
    posix::ErrnoKeeper keep;
    ::close(fd_);
    fd_ = -1;
  }
  return false;
}

bool SharedCounter::Map() {
  if (fd_ < 0 || word_ != nullptr) {
    errno = EINVAL;
    return false;
  }
  void* view = ::mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (view == MAP_FAILED) return false;
  word_ = static_cast<int32_t*>(view);
  return true;
}

int32_t SharedCounter::Load() const { return Word(word_).load(); }

int32_t SharedCounter::Increment() {
  // Atomic arithmetic wraps; the new value is worked out the same way.
  const int32_t before = Word(word_).fetch_add(1);
  return static_cast<int32_t>(static_cast<uint32_t>(before) + 1u);
}

int32_t SharedCounter::RaiseToOne() {
  std::atomic_ref<int32_t> word = Word(word_);
  int32_t seen = word.load();
  while (seen < 1) {
    if (word.compare_exchange_weak(seen, 1)) return 1;
  }
  return seen;
}

}  // namespace platform
