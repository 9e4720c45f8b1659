#include "konfa/scheduled_pull.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <string>
#include <utility>

#include "konfa/core/internal/util/join_or_detach.h"
#include "konfa/core/internal/util/log.h"

namespace konfa {

struct ScheduledPull::Block {
  std::mutex mutex;
  std::condition_variable cv;
  bool stop = false;
  std::function<void()> pull;
};

namespace {

std::chrono::steady_clock::time_point DeadlineAfter(int32_t seconds) {
  const auto now = std::chrono::steady_clock::now();
  const auto span = std::chrono::seconds(seconds);
  if (std::chrono::steady_clock::time_point::max() - now < span) {
    return std::chrono::steady_clock::time_point::max();
  }
  return now + span;
}

std::string UnixSecondsNow() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

}  // namespace

ScheduledPull::~ScheduledPull() { Stop(); }

void ScheduledPull::SetPull(std::function<void()> pull) {
  std::lock_guard<std::mutex> control(control_mutex_);
  pull_ = std::move(pull);
}

bool ScheduledPull::Start(int32_t interval_seconds) {
  if (interval_seconds <= 0) {
    KONFA_LOGW("update interval %d refused: it must be above 0",
               static_cast<int>(interval_seconds));
    return false;
  }
  std::thread old_thread;
  std::shared_ptr<Block> old_block;
  {
    std::lock_guard<std::mutex> control(control_mutex_);
    old_thread = std::move(thread_);
    old_block = std::move(block_);
    auto block = std::make_shared<Block>();
    block->pull = pull_;
    thread_ = std::thread(&ScheduledPull::Loop, block, interval_seconds);
    block_ = std::move(block);
  }
  Halt(std::move(old_thread), std::move(old_block));
  return true;
}

void ScheduledPull::Stop() {
  std::thread thread;
  std::shared_ptr<Block> block;
  {
    std::lock_guard<std::mutex> control(control_mutex_);
    thread = std::move(thread_);
    block = std::move(block_);
  }
  Halt(std::move(thread), std::move(block));
}

bool ScheduledPull::IsRunning() const {
  std::lock_guard<std::mutex> control(control_mutex_);
  return block_ != nullptr;
}

void ScheduledPull::Halt(std::thread thread, std::shared_ptr<Block> block) {
  if (!block) return;
  {
    std::lock_guard<std::mutex> lock(block->mutex);
    block->stop = true;
  }
  block->cv.notify_all();
  // Called from inside `pull`, the loop ends by itself once it returns.
  JoinOrDetachSelf(thread);
}

void ScheduledPull::Loop(std::shared_ptr<Block> block, int32_t interval_seconds) {
  std::unique_lock<std::mutex> lock(block->mutex);
  while (!block->stop) {
    const auto deadline = DeadlineAfter(interval_seconds);
    block->cv.wait_until(lock, deadline, [&block] { return block->stop; });
    if (block->stop) break;
    LogPrint(kLogInfo, SourceBaseName(__FILE__), __LINE__, "operator ()",
             "schedule pull timestamp:%s", UnixSecondsNow());
    // Unlocked while the pull runs: what it reaches (the client, and host
    // listeners behind it) may start or stop this loop from other threads.
    lock.unlock();
    try {
      if (block->pull) block->pull();
    } catch (const std::exception& e) {
      KONFA_LOGE("scheduled pull failed: %s", e.what());
    } catch (...) {
      KONFA_LOGE("scheduled pull failed");
    }
    lock.lock();
  }
}

}  // namespace konfa
