// Recorders for tests of the configuration client's service layer: pull
// callbacks and data-change events, kept with the thread they ran on, and
// waited for with condition waits. Callbacks co-own the recorder's state,
// so one that runs late (after the test let go) touches nothing freed.
// Safe for concurrent use.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "konfa/core/konfa_interfaces.h"
#include "konfa/konfa_api.h"

namespace ka::testing {

class PullRecorder {
 public:
  struct Result {
    int code = -1;
    int second = -1;
    std::vector<std::string> keys;  // of the items, in order
    std::thread::id thread;
  };

  PullRecorder();
  // Each call gives a callback that records into this recorder.
  konfa::KonfaPullCallback Callback() const;
  bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  std::vector<Result> Results() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Every event as a line: "add key=value", "change key old->new",
// "delete key", "biz <text>", "all".
class RecordingListener : public konfa::IDataChangeListener {
 public:
  void OnDataAdd(std::string key, konfa::KonfaData data) override;
  void OnDataChange(std::string key, konfa::KonfaData old_data,
                    konfa::KonfaData new_data) override;
  void OnDataDelete(std::string key) override;
  void OnBizDataUpdate(const std::string& biz_data) override;
  void OnAllDataUpdated() override;

  std::vector<std::string> Events() const;
  // Waits until `count` events starting with `prefix` are there.
  bool WaitFor(const std::string& prefix, size_t count,
               std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  size_t Count(const std::string& prefix) const;

 private:
  void Add(std::string event);
  size_t CountLocked(const std::string& prefix) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<std::string> events_;
};

}  // namespace ka::testing
