// Started by the centre's tests: sets the resource client up with its
// default implementations in the folder it is given (argv[1]), against
// the configuration service at the address it is given (argv[2]), makes
// two instances, installs "r1" through one and prints "loaded r1". It then
// returns from main without destorySDK, so the process's static
// destruction lets go of the live instances.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "assetra/core/assetra.h"
#include "assetra/core/assetra_center.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/default_injectImpl/assetra_file_impl.h"
#include "assetra/default_injectImpl/assetra_logger_impl.h"
#include "assetra/default_injectImpl/download/assetra_download_impl.h"
#include "assetra/default_injectImpl/kv/assetra_tessel_factory_impl.h"
#include "konfa/deps_impl/network_task.h"
#include "tests/support/config_service.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string dir = argv[1];
  ka::testing::ScopedServiceAddress address(argv[2]);

  auto param = std::make_shared<AssetraParam>();
  param->appVersion = "2.0.0";
  param->lumid = "live-instances-device";
  param->deviceType = "pc";
  param->systemVersion = "12";
  param->kvRootPath = dir + "/kv";
  param->resourceRootPath = dir + "/res";
  param->startFlags = 0;
  param->depends.kvStorageFactoryProtocol = AssetraTesselFactoryImpl::sharedInstance();
  param->depends.logProtocol = AssetraLoggerImpl::sharedInstance();
  param->depends.downloadProtocol = AssetraDownloadImpl::sharedInstance();
  param->depends.fileProtocol = AssetraFileImpl::sharedInstance();
  const std::shared_ptr<AssetraCenter> center = AssetraCenter::sharedInstance();
  center->initSDK(param);

  const std::shared_ptr<Assetra> first = center->assetraWithAppId("app1", "app-key", "test");
  const std::shared_ptr<Assetra> second = center->assetraWithAppId("app1", "app-key", "online");
  if (!first || !second) return 3;

  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool success = false;
  };
  auto done = std::make_shared<Done>();
  first->loadWithId("r1", nullptr,
                    [done](bool success, std::shared_ptr<AssetraError>, std::shared_ptr<AssetraModel>) {
                      std::lock_guard<std::mutex> lock(done->mutex);
                      done->done = true;
                      done->success = success;
                      done->cv.notify_all();
                    });
  {
    std::unique_lock<std::mutex> lock(done->mutex);
    if (!done->cv.wait_for(lock, std::chrono::seconds(60), [&] { return done->done; })) return 4;
    if (!done->success) return 5;
  }
  // As a host does before it ends: no network thread is left running.
  if (!konfa::WaitForNetworkTasks(30000)) return 6;
  std::printf("loaded r1\n");
  std::fflush(stdout);
  return 0;
}
