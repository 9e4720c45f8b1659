#include "assetra/core/processor/assetra_res_update_processor.h"

#include <string>
#include <utility>

#include "assetra/core/assetra_log.h"
#include "assetra/core/local/assetra_local_res_manager.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "assetra/core/processor/assetra_processor_util.h"
#include "assetra/core/util/assetra_util.h"

AssetraResUpdateProcessor::AssetraResUpdateProcessor() = default;

AssetraResUpdateProcessor::~AssetraResUpdateProcessor() = default;

AssetraProcessorQueueType AssetraResUpdateProcessor::queueType() {
  return AssetraProcessorQueueType::IO;
}

void AssetraResUpdateProcessor::processWithParam(std::shared_ptr<AssetraProcessorParam> param,
                                                 int32_t isAsync,
                                                 AssetraProcessorProgressBlock progressBlock,
                                                 AssetraProcessorCompletionBlock completionBlock) {
  AssetraBaseProcessor::processWithParam(param, isAsync, std::move(progressBlock), completionBlock);
  // The analysis lets only an accepted record reach this step.
  const std::shared_ptr<AssetraConfigItem> config = param->configItem;
  if (config) {
    config->sourceRelativeLocalPath = param->sourceLocalPath;
    config->relativeLocalPath =
        param->localPath.empty() ? config->sourceRelativeLocalPath : param->localPath;
    // The text timestamp; the int one is the host's and stays as it is.
    config->configTimestamp =
        std::to_string(AssetraUtil::fileModifiyDateAtPath(config->getLocalPath()));
    if (param->localResManager) {
      param->localResManager->updateLocalConfig(config, param->taskId, param->loadMode);
    }
    const std::string appDescription = param->appInfo ? param->appInfo->description() : "";
    ASSETRA_LOG(2, "AssetraResUpdateProcessor::processWithParam",
                "res update success : " + appDescription + ", configItem:" + config->description());
  }
  AssetraProcessorUtil::complete(completionBlock, true, nullptr, std::move(param));
}
