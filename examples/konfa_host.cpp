// An example host of the configuration client: fills a KonfaConfig,
// creates a KonfaService on a storage root, listens for data changes,
// pulls (full, by key, by scene), reads typed values and prints them, then
// waits for one periodic pull of a short interval. It talks to the build's
// production address; scripts/demo.sh starts the local service there.
//
//   konfa_host <storage-root> [--interval seconds]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "konfa/deps_impl/log_impl.h"
#include "konfa/deps_impl/network_task.h"
#include "konfa/konfa_mgr.h"

namespace {

constexpr auto kPullTimeout = std::chrono::seconds(30);

// Prints every change as it is applied (on a network thread) and counts
// the full updates, so main can wait for the periodic one.
class PrintingListener : public konfa::IDataChangeListener {
 public:
  void OnDataAdd(std::string key, konfa::KonfaData data) override {
    std::printf("  listener: added   %s = %s\n", key.c_str(), data.config_value.c_str());
  }
  void OnDataChange(std::string key, konfa::KonfaData old_data,
                    konfa::KonfaData new_data) override {
    std::printf("  listener: changed %s: %s -> %s\n", key.c_str(), old_data.config_value.c_str(),
                new_data.config_value.c_str());
  }
  void OnDataDelete(std::string key) override {
    std::printf("  listener: deleted %s\n", key.c_str());
  }
  void OnBizDataUpdate(const std::string& biz_data) override {
    std::string one_line;  // the text arrives as indented JSON
    for (const char c : biz_data) {
      if (c != '\n' && c != '\t') one_line += c;
    }
    std::printf("  listener: business data %s\n", one_line.c_str());
  }
  void OnAllDataUpdated() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++full_updates_;
    cv_.notify_all();
  }

  bool WaitForFullUpdates(int count, std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return full_updates_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int full_updates_ = 0;
};

// Runs one pull and waits for its callback.
template <typename Start>
bool Pull(const char* what, const Start& start) {
  auto done = std::make_shared<std::promise<void>>();
  start([what, done](int code, int, konfa::KonfaDataList items) {
    std::printf("%s: code %d, %zu items:", what, code, items.size());
    for (const auto& item : items) std::printf(" %s", item->key.c_str());
    std::printf("\n");
    done->set_value();
  });
  if (done->get_future().wait_for(kPullTimeout) != std::future_status::ready) {
    std::printf("%s: no answer\n", what);
    return false;
  }
  return true;
}

void PrintTyped(konfa::KonfaService& service) {
  std::printf("typed reads:\n");
  const auto read = [&service](const char* key, auto show) {
    const std::shared_ptr<konfa::KonfaData> item = service.SyncGetKonfaDataByKey(key);
    if (!item) {
      std::printf("  %-16s (absent)\n", key);
      return;
    }
    try {
      show(*item);
    } catch (const std::exception& e) {
      std::printf("  %-16s unreadable: %s\n", key, e.what());
    }
  };
  read("welcome.text", [](const konfa::KonfaData& d) {
    std::printf("  %-16s text   \"%s\" (switch %d, report %s, experiment %s)\n", d.key.c_str(),
                d.config_value.c_str(), d.switch_state, d.report.hitSubTaskID.value.c_str(),
                d.zel_data.expData.c_str());
  });
  read("limit.count", [](const konfa::KonfaData& d) {
    std::printf("  %-16s int    %d\n", d.key.c_str(), d.intValue());
  });
  read("feature.enabled", [](const konfa::KonfaData& d) {
    std::printf("  %-16s bool   %s\n", d.key.c_str(), d.boolValue() ? "true" : "false");
  });
  read("ratio", [](const konfa::KonfaData& d) {
    std::printf("  %-16s double %g\n", d.key.c_str(), d.doubleValue());
  });
  read("colors", [](const konfa::KonfaData& d) {
    std::printf("  %-16s array  %zu elements:", d.key.c_str(), d.arrayValue().size());
    for (const auto& element : d.arrayValue()) std::printf(" %s", element.asString().c_str());
    std::printf("\n");
  });
  read("old.flag", [](const konfa::KonfaData& d) {
    std::printf("  %-16s still there: %s\n", d.key.c_str(), d.config_value.c_str());
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <storage-root> [--interval seconds]\n", argv[0]);
    return 2;
  }
  const std::string storage_root = argv[1];
  int interval = 2;
  if (argc >= 4 && std::string(argv[2]) == "--interval") interval = std::atoi(argv[3]);

  konfa::KonfaConfig config;
  config.app_id = "demo-app";
  config.app_key = "demo-app-key";
  config.user_id = "demo-user";
  config.lumid = "demo-device";
  config.app_version = "1.0.0";
  config.os_version = "Debian 12";
  config.platform = 13;
  config.start_flags = 2;  // periodic pull
  config.update_interval = interval;
  config.custom_properties = {{"channel", "demo"}};

  // Warnings and errors of the client go to standard error.
  auto log = std::make_shared<konfa::LogImpl>();
  log->SetLogLevel(3);
  log->SetLevelLogSink(
      [](int, const std::string& line) { std::fprintf(stderr, "%s", line.c_str()); });
  konfa::DependencyInjector injector;
  injector.log = log;

  auto service = std::make_shared<konfa::KonfaService>();
  auto listener = std::make_shared<PrintingListener>();
  service->AddDataChangeListener(listener);
  std::printf("SDK %s, storage root %s\n", service->GetSDKVersion().c_str(),
              storage_root.c_str());
  const bool initialised = service->Init(storage_root, config, injector);
  std::printf("init: %s\n", initialised ? "ok" : "failed");

  bool ok = initialised;
  ok = ok && Pull("full pull", [&](konfa::KonfaPullCallback done) {
         service->RequestFullRemoteData({{"channel", "demo"}}, std::move(done));
       });
  ok = ok && Pull("key pull [limit.count]", [&](konfa::KonfaPullCallback done) {
         service->RequestSingleRemoteDataByKey("limit.count", {}, std::move(done));
       });
  ok = ok && Pull("scene pull [6]", [&](konfa::KonfaPullCallback done) {
         service->RequestBatchRemoteDataByScene(6, {}, std::move(done));
       });
  if (ok) PrintTyped(*service);
  if (ok) {
    std::printf("waiting for the periodic pull (every %d s)...\n", interval);
    ok = listener->WaitForFullUpdates(2, kPullTimeout);
    std::printf("periodic pull: %s\n", ok ? "arrived" : "did not arrive");
  }

  service->Destroy();
  // No network thread may touch OpenSSL once the process begins to exit.
  const bool idle = konfa::WaitForNetworkTasks(30000);
  std::printf("destroyed; network %s\n", idle ? "idle" : "still busy");
  return ok && idle ? 0 : 1;
}
