/*
 * Turns each listener callback into a line of text and passes it to Add, which appends it under
 * one mutex to two lists. Take empties one of them, while Count searches the other, so lines
 * already taken still count.
 */
#include "tests/support/data_change_recorder.h"

#include <algorithm>
#include <utility>

namespace konfa::testing {

void DataChangeRecorder::OnDataAdd(std::string key, KonfaData data) {
  // The hook is copied under the lock and called without it, so it may call back into the
  // recorder. It runs before Add, so lines it causes come first. Key a, value 1 and a hook
  // returning ! give "add a=1!".
  std::function<std::string(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hook = add_hook_;
  }
  Add("add " + key + "=" + data.config_value + (hook ? hook(key) : std::string()));
}

void DataChangeRecorder::OnDataChange(std::string key, KonfaData old_data, KonfaData new_data) {
  Add("change " + key + " " + old_data.config_value + "->" + new_data.config_value);
}

void DataChangeRecorder::OnDataDelete(std::string key) { Add("delete " + key); }

void DataChangeRecorder::OnBizDataUpdate(const std::string& biz_data) { Add("biz " + biz_data); }

void DataChangeRecorder::OnAllDataUpdated() { Add("all"); }

void DataChangeRecorder::SetAddHook(std::function<std::string(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  add_hook_ = std::move(hook);
}

std::vector<std::string> DataChangeRecorder::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(events_, {});
}

int DataChangeRecorder::Count(const std::string& event) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(std::count(all_events_.begin(), all_events_.end(), event));
}

void DataChangeRecorder::Add(std::string event) {
  std::lock_guard<std::mutex> lock(mutex_);
  all_events_.push_back(event);
  events_.push_back(std::move(event));
}

}  // namespace konfa::testing
