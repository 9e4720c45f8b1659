// Records what a batch operation reports through the callbacks it hands
// out: each progress report and each completion, with the thread it ran
// on. The callbacks co-own the record, so one that runs late touches
// nothing freed. Safe for concurrent use.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/load_manager/assetra_res_batch_loader.h"

namespace assetra::testing {

class BatchRecorder {
 public:
  struct Result {
    bool success;
    AssetraResBatchLoader::ErrorMap errors;
    AssetraResBatchLoader::ModelMap models;
    std::thread::id thread;
  };

  // The thread that makes the recorder is the caller's.
  BatchRecorder() : state_(std::make_shared<State>()) {}

  AssetraBatchLoadProgressCallback Progress() const {
    return [state = state_](uint32_t completed, uint32_t total, float progress) {
      std::ostringstream report;
      report << completed << "/" << total << " " << progress;
      std::lock_guard<std::mutex> lock(state->mutex);
      state->progress.push_back(report.str());
      state->trace.push_back(std::string("progress ") + state->where());
    };
  }
  AssetraBatchLoadCompletionCallback Completion() const {
    return [state = state_](bool success, AssetraResBatchLoader::ErrorMap errors,
                            AssetraResBatchLoader::ModelMap models) {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->results.push_back(
          {success, std::move(errors), std::move(models), std::this_thread::get_id()});
      state->trace.push_back(std::string("completion ") + state->where());
      state->changed.notify_all();
    };
  }

  // "completed/total fraction", in order.
  std::vector<std::string> ProgressTrace() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->progress;
  }
  // "progress on caller", "completion on worker" and so on, in order.
  std::vector<std::string> Trace() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->trace;
  }
  std::vector<Result> Results() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->results;
  }
  bool WaitForResult(std::chrono::seconds timeout = std::chrono::seconds(30)) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return !state_->results.empty(); });
  }

  template <typename Map>
  static std::set<std::string> Keys(const Map& map) {
    std::set<std::string> keys;
    for (const auto& entry : map) keys.insert(entry.first);
    return keys;
  }

 private:
  struct State {
    const char* where() const {
      return std::this_thread::get_id() == caller ? "on caller" : "on worker";
    }
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> progress;
    std::vector<std::string> trace;
    std::vector<Result> results;
  };
  std::shared_ptr<State> state_;
};

}  // namespace assetra::testing
