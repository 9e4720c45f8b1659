// What the instance tests hand an Assetra: callbacks that record, under a
// name per call, how often they ran, the progress values and what each
// completion said, and a refresh listener that records its events. The
// callbacks co-own their record, so one that runs late touches nothing
// freed. Safe for concurrent use.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "assetra/core/assetra.h"
#include "assetra/core/local/assetra_res_refresh_listener.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_model.h"

namespace assetra::testing {

class InstanceCalls {
 public:
  struct Outcome {
    bool success = false;
    int code = 0;  // the error's code; 0 without an error
    std::shared_ptr<AssetraModel> model;
    std::map<std::string, int> codes;  // a batch's error codes by id
    std::map<std::string, std::shared_ptr<AssetraModel>> models;  // a batch's models by id
    std::vector<float> progress;  // the name's progress values before this completion
  };

  AssetraLoadProgressCallback Progress(const std::string& name) const {
    return [state = state_, name](float value) { state->Progressed(name, value); };
  }
  AssetraLoadCompletionCallback Load(const std::string& name) const {
    return [state = state_, name](bool success, std::shared_ptr<AssetraError> error,
                                  std::shared_ptr<AssetraModel> model) {
      Outcome outcome;
      outcome.success = success;
      outcome.code = error ? error->code() : 0;
      outcome.model = std::move(model);
      state->Called(name, &outcome);
    };
  }
  AssetraBatchLoadProgressCallback BatchProgress(const std::string& name) const {
    return [state = state_, name](uint32_t, uint32_t, float) { state->Called(name, nullptr); };
  }
  AssetraBatchLoadCompletionCallback Batch(const std::string& name) const {
    return [state = state_, name](bool success,
                                  std::map<std::string, std::shared_ptr<AssetraError>> errors,
                                  std::map<std::string, std::shared_ptr<AssetraModel>> models) {
      Outcome outcome;
      outcome.success = success;
      for (const auto& entry : errors) {
        outcome.codes[entry.first] = entry.second ? entry.second->code() : 0;
      }
      outcome.models = std::move(models);
      state->Called(name, &outcome);
    };
  }
  std::function<void(int)> Code(const std::string& name) const {
    return [state = state_, name](int code) {
      Outcome outcome;
      outcome.code = code;
      state->Called(name, &outcome);
    };
  }
  std::function<void(Assetra::ModelMap)> Models(const std::string& name) const {
    return [state = state_, name](Assetra::ModelMap) {
      Outcome outcome;
      state->Called(name, &outcome);
    };
  }
  std::function<void(Assetra::ModelMap, std::shared_ptr<AssetraError>)> ModelsAndError(
      const std::string& name) const {
    return [state = state_, name](Assetra::ModelMap, std::shared_ptr<AssetraError> error) {
      Outcome outcome;
      outcome.code = error ? error->code() : 0;
      state->Called(name, &outcome);
    };
  }

  // Every callback of the name, progress included.
  int Calls(const std::string& name) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto found = state_->calls.find(name);
    return found == state_->calls.end() ? 0 : found->second;
  }
  // Every callback of every name.
  int Total() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    int total = 0;
    for (const auto& entry : state_->calls) total += entry.second;
    return total;
  }
  std::vector<float> ProgressOf(const std::string& name) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto found = state_->progress.find(name);
    return found == state_->progress.end() ? std::vector<float>() : found->second;
  }
  // Whether the name reported a progress value for which `until` holds
  // (given every value so far) within the time.
  bool WaitForProgress(const std::string& name,
                       const std::function<bool(const std::vector<float>&)>& until,
                       std::chrono::seconds timeout = std::chrono::seconds(30)) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return until(state_->progress[name]); });
  }
  std::vector<Outcome> Outcomes(const std::string& name) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto found = state_->outcomes.find(name);
    return found == state_->outcomes.end() ? std::vector<Outcome>() : found->second;
  }
  // The most completions any one name had.
  size_t MostCompletions() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    size_t most = 0;
    for (const auto& entry : state_->outcomes) most = std::max(most, entry.second.size());
    return most;
  }
  // Whether the name's completion came within the time.
  bool WaitForCompletion(const std::string& name,
                         std::chrono::seconds timeout = std::chrono::seconds(30)) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout,
                                    [&] { return state_->outcomes.count(name) == 1; });
  }

 private:
  struct State {
    void Called(const std::string& name, const Outcome* outcome) {
      std::lock_guard<std::mutex> lock(mutex);
      ++calls[name];
      if (outcome) {
        outcomes[name].push_back(*outcome);
        outcomes[name].back().progress = progress[name];
      }
      changed.notify_all();
    }
    void Progressed(const std::string& name, float value) {
      std::lock_guard<std::mutex> lock(mutex);
      ++calls[name];
      progress[name].push_back(value);
      changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, int> calls;
    std::map<std::string, std::vector<Outcome>> outcomes;
    std::map<std::string, std::vector<float>> progress;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Keeps what it hears, in order, as "first:<id>@<version>",
// "refreshed:<id>@<version>" and "pulled", and the latest model of the
// first two. `onFirst`, set before the listener is added, runs inside
// onResFirstLoaded.
class RefreshRecorder : public AssetraResRefreshListener {
 public:
  void onResFirstLoaded(std::string resId, std::shared_ptr<AssetraModel> model) override {
    Add("first:" + resId + "@" + VersionText(model), model);
    if (onFirst) onFirst();
  }
  void onResRefreshed(std::string resId, std::shared_ptr<AssetraModel> model) override {
    Add("refreshed:" + resId + "@" + VersionText(model), model);
  }
  void onResConfigInfoPullTypeAllFinished(
      std::map<std::string, std::shared_ptr<AssetraModel>>) override {
    Add("pulled", nullptr);
  }

  // The events, separated by spaces.
  std::string Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (const std::string& event : events_) text += (text.empty() ? "" : " ") + event;
    return text;
  }
  // How many events begin with `prefix` ("first:", "refreshed:r@", ...).
  int Count(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return CountLocked(prefix);
  }
  int firstLoaded() const { return Count("first:"); }
  int refreshed() const { return Count("refreshed:"); }
  int pullsFinished() const { return Count("pulled"); }
  std::shared_ptr<AssetraModel> LastModel() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

  // Whether at least `count` events came in time.
  bool WaitForEvents(size_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }
  // Whether both counts reached at least the given ones in time.
  bool WaitFor(int firstLoaded, int pullsFinished) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      return CountLocked("first:") >= firstLoaded && CountLocked("pulled") >= pullsFinished;
    });
  }

  std::function<void()> onFirst;

 private:
  static std::string VersionText(const std::shared_ptr<AssetraModel>& model) {
    return model ? std::to_string(model->version) : "none";
  }
  void Add(std::string event, const std::shared_ptr<AssetraModel>& model) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    if (model) last_ = model;
    changed_.notify_all();
  }
  int CountLocked(const std::string& prefix) const {
    return static_cast<int>(std::count_if(events_.begin(), events_.end(), [&](const std::string& e) {
      return e.rfind(prefix, 0) == 0;
    }));
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> events_;
  std::shared_ptr<AssetraModel> last_;
};

// The name the instance and end-to-end tests know it by.
using CountingRefreshListener = RefreshRecorder;

}  // namespace assetra::testing
