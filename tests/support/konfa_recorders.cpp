/*
 * Collects results and events reported on any thread and lets a test wait for them. PullRecorder
 * hands out callbacks that append to a shared State, while RecordingListener keeps lines in its
 * own list. Both append and notify under their mutex, and both waits test the whole list, so
 * entries that arrived before the wait count too.
 */
#include "tests/support/konfa_recorders.h"

namespace ka::testing {

struct PullRecorder::State {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Result> results;
};

PullRecorder::PullRecorder() : state_(std::make_shared<State>()) {}

konfa::KonfaPullCallback PullRecorder::Callback() const {
  // Capturing the shared pointer instead of this lets the callback outlive the recorder.
  return [state = state_](int code, int second, konfa::KonfaDataList items) {
    // The id is that of the thread running the callback, and the result is built before the lock
    // is taken.
    Result result{code, second, {}, std::this_thread::get_id()};
    // A null item gets a marker text, so keys has one entry per item at the same position.
    for (const auto& item : items) result.keys.push_back(item ? item->key : "<null>");
    std::lock_guard<std::mutex> lock(state->mutex);
    state->results.push_back(std::move(result));
    state->cv.notify_all();
  };
}

bool PullRecorder::WaitFor(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->results.size() >= count; });
}

std::vector<PullRecorder::Result> PullRecorder::Results() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->results;
}

void RecordingListener::OnDataAdd(std::string key, konfa::KonfaData data) {
  Add("add " + key + "=" + data.config_value);
}

void RecordingListener::OnDataChange(std::string key, konfa::KonfaData old_data,
                                     konfa::KonfaData new_data) {
  Add("change " + key + " " + old_data.config_value + "->" + new_data.config_value);
}

void RecordingListener::OnDataDelete(std::string key) { Add("delete " + key); }

void RecordingListener::OnBizDataUpdate(const std::string& biz_data) { Add("biz " + biz_data); }

void RecordingListener::OnAllDataUpdated() { Add("all"); }

std::vector<std::string> RecordingListener::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

bool RecordingListener::WaitFor(const std::string& prefix, size_t count,
                                std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait holds mutex_ whenever it tests this, so it uses CountLocked; Count would lock the
  // same mutex again.
  return cv_.wait_for(lock, timeout, [&] { return CountLocked(prefix) >= count; });
}

size_t RecordingListener::Count(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return CountLocked(prefix);
}

size_t RecordingListener::CountLocked(const std::string& prefix) const {
  size_t n = 0;
  for (const std::string& event : events_) {
    // A backward search from position 0 can match only at the start. The prefix "change a" counts
    // "change a 1->2" and also "change ab 1->2".
    if (event.rfind(prefix, 0) == 0) ++n;
  }
  return n;
}

void RecordingListener::Add(std::string event) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(std::move(event));
  cv_.notify_all();
}

}  // namespace ka::testing
