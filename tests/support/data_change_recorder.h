// An IDataChangeListener that writes every event as one line of text, in
// arrival order: "add k=value", "change k old->new", "delete k",
// "biz <text>", "all". An optional hook runs after an addition is
// recorded (a listener may call back into the client). Thread-safe.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "konfa/core/konfa_interfaces.h"

namespace konfa::testing {

class DataChangeRecorder : public IDataChangeListener {
 public:
  void OnDataAdd(std::string key, KonfaData data) override;
  void OnDataChange(std::string key, KonfaData old_data, KonfaData new_data) override;
  void OnDataDelete(std::string key) override;
  void OnBizDataUpdate(const std::string& biz_data) override;
  void OnAllDataUpdated() override;

  // Returns what the hook gives, appended to the addition's line.
  void SetAddHook(std::function<std::string(const std::string& key)> hook);
  // The events so far, and forgets them.
  std::vector<std::string> Take();
  int Count(const std::string& event) const;

 private:
  void Add(std::string event);

  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> all_events_;
  std::function<std::string(const std::string&)> add_hook_;
};

}  // namespace konfa::testing
