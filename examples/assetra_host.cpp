// An example host of the resource client: fills an AssetraParam with the
// default implementations (key-value store, unzip, download, logger),
// starts the centre, asks it for the demo application's instance and
// loads one resource twice. The first load fetches the resource's record
// from the configuration service, downloads, checks and unpacks its
// package; its progress, its completion and the installed files are
// printed. The second is answered from the installed copy. Then the
// client is shut down. It talks to the build's production address;
// scripts/demo.sh starts the local service there with the record.
//
//   assetra_host <storage-root> <resource-id>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "assetra/core/assetra.h"
#include "assetra/core/assetra_center.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_model.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/default_injectImpl/assetra_file_impl.h"
#include "assetra/default_injectImpl/assetra_logger_impl.h"
#include "assetra/default_injectImpl/download/assetra_download_impl.h"
#include "assetra/default_injectImpl/kv/assetra_tessel_factory_impl.h"
#include "konfa/deps_impl/network_task.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kLoadTimeout = std::chrono::seconds(60);

struct LoadResult {
  bool success = false;
  std::shared_ptr<AssetraError> error;
  std::shared_ptr<AssetraModel> model;
};

// Runs one Lock-mode load and waits for its completion. Progress arrives
// on the library's workers and is printed as it comes.
std::optional<LoadResult> Load(Assetra& assetra, const std::string& id, const char* what) {
  std::printf("%s %s:\n", what, id.c_str());
  std::fflush(stdout);
  auto done = std::make_shared<std::promise<LoadResult>>();
  std::future<LoadResult> result = done->get_future();
  assetra.loadWithId(
      id, [](float progress) { std::printf("  progress %.2f\n", progress); },
      [done](bool success, std::shared_ptr<AssetraError> error,
             std::shared_ptr<AssetraModel> model) {
        done->set_value({success, std::move(error), std::move(model)});
      });
  if (result.wait_for(kLoadTimeout) != std::future_status::ready) {
    std::printf("  no answer\n");
    return std::nullopt;
  }
  return result.get();
}

// What a completion handed over, paths relative to the storage root.
void PrintResult(const LoadResult& result, const fs::path& root) {
  if (!result.success) {
    const AssetraError* error = result.error.get();
    std::printf("  failed: error %d (%s) %s\n", error ? error->code() : 0,
                error ? error->domain().c_str() : "", error ? error->localizedDescription().c_str() : "");
    return;
  }
  if (!result.model) {
    std::printf("  completed without a model\n");
    return;
  }
  AssetraModel& model = *result.model;
  std::printf("  completed: %s version %d, md5 %s\n", model.id.c_str(), model.version,
              model.md5.c_str());
  std::printf("  package   %s\n",
              fs::path(model.getSourceLocalPath()).lexically_relative(root).c_str());
  std::printf("  installed %s\n", fs::path(model.getLocalPath()).lexically_relative(root).c_str());
}

// Every file of the installed folder with its size, in name order.
void PrintInstalledFiles(const std::string& folder) {
  std::vector<std::pair<std::string, uintmax_t>> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    files.emplace_back(it->path().lexically_relative(folder).string(), it->file_size());
  }
  std::sort(files.begin(), files.end());
  std::printf("  installed files:\n");
  for (const auto& [name, size] : files) std::printf("    %-28s %ju bytes\n", name.c_str(), size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <storage-root> <resource-id>\n", argv[0]);
    return 2;
  }
  const fs::path root = fs::absolute(argv[1]);
  const std::string resId = argv[2];

  // Errors of the resource client go to standard error.
  auto logger = AssetraLoggerImpl::sharedInstance();
  logger->setLogLevel(VANTLogLevelError);
  logger->SetLevelLogCallback(
      [](int32_t, const std::string& entry) { std::fprintf(stderr, "%s\n", entry.c_str()); });

  auto param = std::make_shared<AssetraParam>();
  param->appVersion = "1.0.0";
  param->lumid = "demo-device";
  param->deviceType = "pc";
  param->systemVersion = "Debian 12";
  param->kvRootPath = (root / "kv").string();
  param->resourceRootPath = (root / "res").string();
  param->startFlags = 0;  // no pull at start: a load asks for its own record
  param->depends.kvStorageFactoryProtocol = AssetraTesselFactoryImpl::sharedInstance();
  param->depends.fileProtocol = AssetraFileImpl::sharedInstance();
  param->depends.downloadProtocol = AssetraDownloadImpl::sharedInstance();
  param->depends.logProtocol = logger;

  const std::shared_ptr<AssetraCenter> center = AssetraCenter::sharedInstance();
  center->initSDK(param);
  std::printf("resource client initialised: %s, storage root %s\n",
              center->isInitialized() ? "yes" : "no", root.c_str());
  const std::shared_ptr<Assetra> assetra =
      center->assetraWithAppId("demo-app", "demo-app-key", "online");
  std::printf("instance of demo-app: %s\n", assetra ? "made" : "refused");

  bool ok = assetra != nullptr;
  std::optional<LoadResult> first;
  if (ok) first = Load(*assetra, resId, "first load of");
  ok = first && first->success && first->model;
  if (first) PrintResult(*first, root);
  if (ok) PrintInstalledFiles(first->model->getLocalPath());

  std::optional<LoadResult> second;
  if (ok) second = Load(*assetra, resId, "second load of");
  ok = ok && second && second->success && second->model;
  if (second) PrintResult(*second, root);
  if (ok) {
    const bool same = second->model->getLocalPath() == first->model->getLocalPath();
    std::printf("  answered from the installed copy: %s\n", same ? "yes" : "no");
    ok = same;
  }

  center->destorySDK();
  // No download or network thread may touch OpenSSL once the process
  // begins to exit.
  const bool idle = konfa::WaitForNetworkTasks(30000);
  std::printf("destroyed; network %s\n", idle ? "idle" : "still busy");
  return ok && idle ? 0 : 1;
}
