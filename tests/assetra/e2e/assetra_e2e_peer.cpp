// A host process for the end-to-end tests: the resource client set up as a
// host sets it up (AssetraCenter, the default implementations) over the
// folder it is given, driven by one command per line.
//
//   assetra_e2e_peer --service URL --root DIR --device ID --counter NAME
//                    [--multi] [--main] [--lock-retry ATTEMPTS:MS]
//
// --multi turns the multi-process switch on, --main lets it clean at start
// all the same; --lock-retry shortens the lock files' retries. Prints
// "READY <app root>" once its instance is made (its start-up clean has
// run). Commands:
//   load NAME ID [HOLD]         a Lock-mode load (loadWithId)
//   latest-load NAME ID [HOLD]  an Update-mode load (loadLatestWithId)
//   release NAME                ends the load's hold
//   latest ID                   -> "latest ID <version>|none" (latestResWithId)
//   pull                        a full pull -> "pulled"
//   batch NAME ID,ID...         on a thread of its own -> "batch NAME <ok|fail> <errors>"
//   scene NAME SCENE            -> "scene NAME <ok|fail> <errors>"
//   destroy                     destorySDK -> "destroyed"
//   quit                        ends every hold, destorySDK, waits for the
//                               network threads -> "bye", exit status
// HOLD "start" stops the load's progress callback at the download's start,
// before the package's lock is taken; "transfer" at the transfer's first
// progress, while it is held. Both print "held NAME" and wait for release.
// A load ends with "done NAME ok <version> <md5> <local path>" or
// "done NAME fail <code>". A second completion of one load, batch or scene
// prints "twice NAME" and makes the exit status 1. Errors of the log go to
// standard error.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/assetra.h"
#include "assetra/core/assetra_center.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_model.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/util/assetra_multi_process_file_operate_synchronizer.h"
#include "assetra/default_injectImpl/kv/assetra_tessel_counter_name.h"
#include "konfa/deps_impl/network_task.h"
#include "tests/assetra/e2e/e2e_host.h"
#include "tests/support/config_service.h"
#include "tests/support/http_library_tsan_suppressions.h"

namespace {

using ModelPtr = std::shared_ptr<AssetraModel>;

std::mutex outputMutex;

void Say(const std::string& line) {
  std::lock_guard<std::mutex> lock(outputMutex);
  std::cout << line << std::endl;
}

std::string ErrorsText(const std::map<std::string, std::shared_ptr<AssetraError>>& errors) {
  std::string text;
  for (const auto& entry : errors) {
    text += (text.empty() ? "" : ",") + entry.first + "=" +
            std::to_string(entry.second ? entry.second->code() : 0);
  }
  return text.empty() ? "-" : text;
}

// One load's callbacks: the hold its progress may stop at, and how often
// it completed. Co-owned by the callbacks, so a late one touches nothing
// freed.
class Load {
 public:
  Load(std::string name, std::string holdAt) : name_(std::move(name)), holdAt_(std::move(holdAt)) {}

  void progress(float value) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (holdAt_.empty() || held_) return;
    const bool downloadStart = value == 0.5f;
    bool hold = false;
    if (holdAt_ == "start") {
      hold = downloadStart;
    } else if (sawDownloadStart_) {
      hold = true;  // the transfer's first report
    } else {
      sawDownloadStart_ = downloadStart;
    }
    if (!hold) return;
    held_ = true;
    Say("held " + name_);
    released_.wait(lock, [this] { return release_; });
  }

  // False for a second completion.
  bool complete(bool success, const std::shared_ptr<AssetraError>& error, const ModelPtr& model) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (++completions_ > 1) {
        Say("twice " + name_);
        return false;
      }
    }
    if (success && model) {
      Say("done " + name_ + " ok " + std::to_string(model->version) + " " + model->md5 + " " +
          model->getLocalPath());
    } else {
      Say("done " + name_ + " fail " + std::to_string(error ? error->code() : 0));
    }
    return true;
  }

  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    release_ = true;
    released_.notify_all();
  }

 private:
  const std::string name_;
  const std::string holdAt_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool sawDownloadStart_ = false;
  bool held_ = false;
  bool release_ = false;
  int completions_ = 0;
};

struct Arguments {
  std::string service;
  std::string root;
  std::string device;
  std::string counter;
  bool multi = false;
  bool main = false;
  int lockAttempts = 0;
  int lockIntervalMs = 0;
};

bool Parse(int argc, char** argv, Arguments* out) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--multi") {
      out->multi = true;
      continue;
    }
    if (flag == "--main") {
      out->main = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (flag == "--service") {
      out->service = value;
    } else if (flag == "--root") {
      out->root = value;
    } else if (flag == "--device") {
      out->device = value;
    } else if (flag == "--counter") {
      out->counter = value;
    } else if (flag == "--lock-retry") {
      if (std::sscanf(value.c_str(), "%d:%d", &out->lockAttempts, &out->lockIntervalMs) != 2) {
        return false;
      }
    } else {
      return false;
    }
  }
  return !out->service.empty() && !out->root.empty() && !out->device.empty() &&
         !out->counter.empty();
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

class Host {
 public:
  explicit Host(std::shared_ptr<Assetra> instance) : instance_(std::move(instance)) {}

  // False once the host should end.
  bool run(const std::string& line) {
    const std::vector<std::string> words = Split(line, ' ');
    if (words.empty()) return true;
    const std::string& command = words[0];
    const std::string arg1 = words.size() > 1 ? words[1] : "";
    const std::string arg2 = words.size() > 2 ? words[2] : "";
    const std::string arg3 = words.size() > 3 ? words[3] : "";
    if (command == "load" || command == "latest-load") {
      load(command == "load", arg1, arg2, arg3);
    } else if (command == "release") {
      if (const std::shared_ptr<Load> found = find(arg1)) found->release();
    } else if (command == "latest") {
      const ModelPtr model = instance_->latestResWithId(arg1);
      Say("latest " + arg1 + " " + (model ? std::to_string(model->version) : "none"));
    } else if (command == "pull") {
      instance_->updateAllConfigsWithCompleted([](Assetra::ModelMap) { Say("pulled"); });
    } else if (command == "batch") {
      // finish() joins the thread, so the host outlives it.
      threads_.emplace_back([this, done = batchDone("batch", arg1), ids = Split(arg2, ',')] {
        instance_->batchLoadWithIds(ids, nullptr, done);
      });
    } else if (command == "scene") {
      instance_->batchLoadWithSceneId(arg2, nullptr, batchDone("scene", arg1));
    } else if (command == "destroy") {
      AssetraCenter::sharedInstance()->destorySDK();
      Say("destroyed");
    } else if (command == "quit") {
      return false;
    } else {
      Say("unknown " + line);
    }
    return true;
  }

  // Ends as a host does: nothing held, the instances destroyed, no
  // network thread left. The exit status.
  int finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& entry : loads_) entry.second->release();
    }
    AssetraCenter::sharedInstance()->destorySDK();
    for (std::thread& thread : threads_) thread.join();
    const bool idle = konfa::WaitForNetworkTasks(30000);
    Say(idle ? "bye" : "network threads left");
    std::lock_guard<std::mutex> lock(mutex_);
    return idle && !twice_ ? 0 : 1;
  }

 private:
  void load(bool lockMode, const std::string& name, const std::string& resId,
            const std::string& holdAt) {
    auto state = std::make_shared<Load>(name, holdAt);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      loads_[name] = state;
    }
    auto progress = [state](float value) { state->progress(value); };
    auto completion = [this, state](bool success, std::shared_ptr<AssetraError> error,
                                    ModelPtr model) {
      if (state->complete(success, error, model)) return;
      std::lock_guard<std::mutex> lock(mutex_);
      twice_ = true;
    };
    if (lockMode) {
      instance_->loadWithId(resId, progress, completion);
    } else {
      instance_->loadLatestWithId(resId, progress, completion);
    }
  }

  // A batch or scene load's completion: prints "KIND NAME <ok|fail> <errors>",
  // or "twice NAME" for a second one.
  AssetraBatchLoadCompletionCallback batchDone(const std::string& kind, const std::string& name) {
    return [this, kind, name](bool success, auto errors, auto) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (++completions_[name] > 1) {
          Say("twice " + name);
          twice_ = true;
          return;
        }
      }
      Say(kind + " " + name + (success ? " ok " : " fail ") + ErrorsText(errors));
    };
  }

  std::shared_ptr<Load> find(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = loads_.find(name);
    return found == loads_.end() ? nullptr : found->second;
  }

  const std::shared_ptr<Assetra> instance_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Load>> loads_;
  std::map<std::string, int> completions_;  // of batch and scene loads
  bool twice_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!Parse(argc, argv, &args)) {
    std::fprintf(stderr,
                 "usage: %s --service URL --root DIR --device ID --counter NAME [--multi] "
                 "[--main] [--lock-retry ATTEMPTS:MS]\n",
                 argv[0]);
    return 2;
  }
  ka::testing::ScopedServiceAddress address(args.service);
  setAssetraTesselCounterName(args.counter);
  if (args.lockAttempts > 0) {
    multi_process_lock_internal::setRetryForTesting(
        args.lockAttempts, std::chrono::milliseconds(args.lockIntervalMs));
  }
  assetra::testing::HostSettings settings;
  settings.root = args.root;
  settings.deviceId = args.device;
  settings.multiProcess = args.multi;
  settings.mainProcess = args.main;
  const std::shared_ptr<AssetraParam> param = assetra::testing::HostParam(settings, args.device);
  const std::shared_ptr<AssetraCenter> center = AssetraCenter::sharedInstance();
  center->initSDK(param);
  std::shared_ptr<Assetra> instance = center->assetraWithAppId(
      assetra::testing::kHostAppId, assetra::testing::kHostAppKey, assetra::testing::kHostEnv);
  if (!instance) return 3;
  Say("READY " + assetra::testing::HostAppRoot(param));

  Host host(std::move(instance));
  std::string line;
  while (std::getline(std::cin, line) && host.run(line)) {
  }
  return host.finish();
}
