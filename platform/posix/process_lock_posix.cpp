#include "platform/process_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "platform/byte_lock.h"
#include "platform/posix/errno_keeper.h"

namespace platform {

namespace {

// The lock word: 0 when free, else the holder's seat + 1, with this bit
// set once someone may be waiting.
constexpr uint32_t kWaiters = 0x80000000u;
constexpr uint64_t kSeatByteBase = 1;
// A waiter looks again this often whether the holder is still alive.
constexpr long kLivenessCheckNanos = 100L * 1000 * 1000;
// A reader's mark stands for a few hundred nanoseconds: spin that long
// before sleeping.
constexpr int kSpinsBeforeSleep = 256;
constexpr long kReaderSleepNanos = 50L * 1000;

// Shared (not process-private) futexes: the word lives in a file mapping.
bool FutexWait(uint32_t* word, uint32_t expected, long nanos) {
  struct timespec timeout = {0, nanos};
  return syscall(SYS_futex, word, FUTEX_WAIT, expected, &timeout, nullptr, 0) == 0;
}

void FutexWake(uint32_t* word, int count) {
  syscall(SYS_futex, word, FUTEX_WAKE, count, nullptr, nullptr, 0);
}

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void Sleep(long nanos) {
  struct timespec pause = {0, nanos};
  nanosleep(&pause, nullptr);
}

}  // namespace

ProcessLock::~ProcessLock() = default;

uint32_t* ProcessLock::word() const {
  return reinterpret_cast<uint32_t*>(mapping_.data() + block_offset_);
}

uint8_t* ProcessLock::mark(uint32_t seat) const {
  return mapping_.data() + block_offset_ + 8 + seat;
}

bool ProcessLock::Open(const NativePath& path, uint64_t blockOffset) {
  if (IsOpen()) return true;
  const uint64_t page = PageSize();
  if (blockOffset % 4 != 0 || blockOffset + kBlockSize > page) {
    errno = EINVAL;
    return false;
  }
  if (!file_.Open(path)) return false;
  auto fail = [this] {
    posix::ErrnoKeeper keep;
    file_.Close();  // drops the seat too
    return false;
  };
  uint64_t size = 0;
  if (!file_.Size(&size)) return fail();
  if (size < page) {
    errno = EINVAL;
    return fail();
  }
  bool seated = false;
  for (uint32_t seat = 0; seat < kSeats && !seated; ++seat) {
    switch (LockBytes(file_, ByteLockKind::kExclusive, false, kSeatByteBase + seat, 1)) {
      case ByteLockResult::kLocked:
        seat_ = seat;
        seated = true;
        break;
      case ByteLockResult::kWouldBlock:
        break;
      case ByteLockResult::kFailed:
        return fail();
    }
  }
  if (!seated) {
    errno = EBUSY;
    return fail();
  }
  if (!mapping_.Map(file_, page)) return fail();
  block_offset_ = blockOffset;
  // What an earlier holder of this seat left is stale: it is gone.
  std::atomic_ref<uint8_t>(*mark(seat_)).store(0, std::memory_order_release);
  std::atomic_ref<uint32_t> lockWord(*word());
  uint32_t seen = lockWord.load(std::memory_order_relaxed);
  while ((seen & ~kWaiters) == seat_ + 1) {
    if (lockWord.compare_exchange_weak(seen, 0, std::memory_order_release)) {
      FutexWake(word(), INT_MAX);
      break;
    }
  }
  return true;
}

bool ProcessLock::SeatIsEmpty(uint32_t seat) {
  return LockBytes(file_, ByteLockKind::kExclusive, false, kSeatByteBase + seat, 1) ==
         ByteLockResult::kLocked;
}

void ProcessLock::ReleaseSeatByte(uint32_t seat) { UnlockBytes(file_, kSeatByteBase + seat, 1); }

bool ProcessLock::TakeOver(uint32_t seen) {
  const uint32_t me = seat_ + 1;
  const uint32_t holder = seen & ~kWaiters;
  // A holder that is no seat at all (a damaged block) has no one alive.
  const bool seat = holder >= 1 && holder <= kSeats;
  // Holding the dead seat's byte keeps anyone from taking that seat, and
  // so from holding the lock under that number, while the word changes.
  if (seat && !SeatIsEmpty(holder - 1)) return false;
  std::atomic_ref<uint32_t> lockWord(*word());
  bool took = false;
  while ((seen & ~kWaiters) == holder) {
    // Others may wait behind the dead holder: keep them to be woken.
    if (lockWord.compare_exchange_weak(seen, me | kWaiters, std::memory_order_acquire)) {
      took = true;
      break;
    }
  }
  if (seat) ReleaseSeatByte(holder - 1);
  return took;
}

bool ProcessLock::Lock(bool wait, bool* busy) {
  if (busy != nullptr) *busy = false;
  if (!IsOpen()) {
    errno = EBADF;
    return false;
  }
  const uint32_t me = seat_ + 1;
  std::atomic_ref<uint32_t> lockWord(*word());
  uint32_t seen = 0;
  if (lockWord.compare_exchange_strong(seen, me, std::memory_order_acquire)) return true;
  bool checked = false;  // the holder of `checkedHolder` was found alive
  uint32_t checkedHolder = 0;
  for (;;) {
    seen = lockWord.load(std::memory_order_relaxed);
    if (seen == 0) {
      // Others may still wait: the release wakes one of them.
      if (lockWord.compare_exchange_weak(seen, me | kWaiters, std::memory_order_acquire)) {
        return true;
      }
      continue;
    }
    const uint32_t holder = seen & ~kWaiters;
    if (holder == me) {
      errno = EDEADLK;
      return false;
    }
    if (!checked || holder != checkedHolder) {
      if (TakeOver(seen)) return true;
      checked = true;
      checkedHolder = holder;
      continue;
    }
    if (!wait) {
      if (busy != nullptr) *busy = true;
      errno = EAGAIN;
      return false;
    }
    if ((seen & kWaiters) == 0 &&
        !lockWord.compare_exchange_weak(seen, seen | kWaiters, std::memory_order_relaxed)) {
      continue;
    }
    if (!FutexWait(word(), seen | kWaiters, kLivenessCheckNanos) && errno == ETIMEDOUT) {
      checked = false;
    }
  }
}

bool ProcessLock::Unlock() {
  if (!IsOpen()) return false;
  const uint32_t me = seat_ + 1;
  std::atomic_ref<uint32_t> lockWord(*word());
  uint32_t seen = lockWord.load(std::memory_order_relaxed);
  do {
    if ((seen & ~kWaiters) != me) return false;
  } while (!lockWord.compare_exchange_weak(seen, 0, std::memory_order_release));
  if ((seen & kWaiters) != 0) FutexWake(word(), 1);
  return true;
}

void ProcessLock::BeginRead() {
  // A full barrier: the mark before every load that follows.
  std::atomic_ref<uint8_t>(*mark(seat_)).exchange(1, std::memory_order_seq_cst);
}

void ProcessLock::EndRead() {
  std::atomic_ref<uint8_t>(*mark(seat_)).store(0, std::memory_order_release);
}

void ProcessLock::OrderLoads() {
#if defined(__SANITIZE_THREAD__)
  // The thread checker models no fences; what this one orders is written
  // by other processes, which it does not see either.
  std::atomic_signal_fence(std::memory_order_acquire);
#else
  std::atomic_thread_fence(std::memory_order_acquire);
#endif
}

void ProcessLock::WaitForReaders() {
  for (uint32_t seat = 0; seat < kSeats; ++seat) {
    if (seat == seat_) continue;
    std::atomic_ref<uint8_t> reading(*mark(seat));
    for (int round = 0; reading.load(std::memory_order_seq_cst) != 0; ++round) {
      if (round < kSpinsBeforeSleep) {
        Pause();
        continue;
      }
      if (SeatIsEmpty(seat)) {
        // Its process died while reading.
        reading.store(0, std::memory_order_relaxed);
        ReleaseSeatByte(seat);
        break;
      }
      Sleep(kReaderSleepNanos);
    }
  }
}

}  // namespace platform
