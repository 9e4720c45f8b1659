// A second process for the processor tests: an initialised resource client
// over the resource root it is given (its own key-value root, the default
// downloader and unzipper) that runs one step on a record and reports.
//
//   processor_step_helper --mode subchain|unzip --resources DIR --kv DIR
//                         --record FILE [--package PATH] [--multi]
//
// subchain runs the try-download step (download, checks, unzip) with the
// async flag on; unzip runs the unzip step inline on the package. Prints
// "READY" before the step starts, then "RESULT ok" or "RESULT <code>
// <description>". Warnings and errors of its log go to standard error.
#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <string>

#include "assetra/core/assetra_center.h"
#include "assetra/core/load_manager/assetra_res_load_task.h"
#include "assetra/core/local/assetra_local_res_manager.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "assetra/core/processor/assetra_try_res_download_processor.h"
#include "assetra/core/processor/assetra_unzip_processor.h"
#include "assetra/core/protocol/vant_log_protocol.h"
#include "assetra/default_injectImpl/assetra_file_impl.h"
#include "assetra/default_injectImpl/download/assetra_download_impl.h"
#include "konfa/deps_impl/network_task.h"
#include "tests/support/assetra_tessel_test_store.h"
#include "tests/support/temp_dir.h"

namespace {

class StderrLog : public VANTLogProtocol {
 public:
  void log(VANTLogLevel level, std::string, const char*, const char* function, int,
           std::string message) override {
    if (level < VANTLogLevelWarn) return;
    std::fprintf(stderr, "[helper %d] %s: %s\n", static_cast<int>(level), function,
                 message.c_str());
  }
  void setLogLevel(VANTLogLevel) override {}
  void flushLog() override {}
};

struct Arguments {
  std::string mode;
  std::string resources;
  std::string kv;
  std::string record;
  std::string package;
  bool multi = false;
};

bool parse(int argc, char** argv, Arguments* out) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--multi") {
      out->multi = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (flag == "--mode") {
      out->mode = value;
    } else if (flag == "--resources") {
      out->resources = value;
    } else if (flag == "--kv") {
      out->kv = value;
    } else if (flag == "--record") {
      out->record = value;
    } else if (flag == "--package") {
      out->package = value;
    } else {
      return false;
    }
  }
  return (out->mode == "subchain" || out->mode == "unzip") && !out->resources.empty() &&
         !out->kv.empty() && !out->record.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!parse(argc, argv, &args)) {
    std::fprintf(stderr,
                 "usage: %s --mode subchain|unzip --resources DIR --kv DIR --record FILE "
                 "[--package PATH] [--multi]\n",
                 argv[0]);
    return 2;
  }
  auto assetraParam = std::make_shared<AssetraParam>();
  assetraParam->depends.logProtocol = std::make_shared<StderrLog>();
  assetraParam->depends.kvStorageFactoryProtocol =
      std::make_shared<assetra::testing::TesselTestStoreFactory>();
  assetraParam->depends.fileProtocol = std::make_shared<AssetraFileImpl>();
  assetraParam->depends.downloadProtocol = std::make_shared<AssetraDownloadImpl>();
  assetraParam->resourceRootPath = args.resources;
  assetraParam->kvRootPath = args.kv;
  assetraParam->appVersion = "2.0.0";
  assetraParam->lumid = "helper-device";
  assetraParam->deviceType = "desktop";
  assetraParam->systemVersion = "12";
  assetraParam->isMultiProcess = args.multi;
  AssetraCenter::sharedInstance()->initSDK(assetraParam);

  // The same instance identity as the tests' environment.
  auto appInfo =
      std::make_shared<AssetraAppInfo>("app1", "app-key", AssetraTargetApp, "test", "", nullptr);
  auto param = std::make_shared<AssetraProcessorParam>();
  param->assetraParam = assetraParam;
  param->appInfo = appInfo;
  param->localResManager = std::make_shared<AssetraLocalResManager>(assetraParam, appInfo);
  param->loadMode = AssetraLoadMode::Update;
  param->configItem = std::make_shared<AssetraConfigItem>(ka::testing::ReadFile(args.record));
  param->resId = param->configItem->id;
  param->loadTask = std::make_shared<AssetraResLoadTask>(param->resId);
  param->sourceLocalPath = args.package;

  std::shared_ptr<AssetraProcessorProtocol> step;
  if (args.mode == "subchain") {
    step = std::make_shared<AssetraTryResDownloadProcessor>();
  } else {
    step = std::make_shared<AssetraUnzipProcessor>();
  }
  std::promise<std::string> result;
  std::cout << "READY" << std::endl;
  step->processWithParam(
      param, args.mode == "subchain" ? 1 : 0, nullptr,
      [&result](bool, std::shared_ptr<AssetraError> error, std::shared_ptr<AssetraProcessorParam>) {
        result.set_value(error ? std::to_string(error->code()) + " " + error->localizedDescription()
                               : std::string("ok"));
      });
  std::cout << "RESULT " << result.get_future().get() << std::endl;
  konfa::WaitForNetworkTasks(30000);
  // The queues stop here, before the process's static objects go.
  assetraParam->mediatorCenter.store(nullptr);
  return 0;
}
