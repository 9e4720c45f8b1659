#include "assetra/core/processor/assetra_processor_param.h"

#include "assetra/core/local/assetra_local_res_manager.h"
#include "assetra/core/model/assetra_config_item.h"

AssetraProcessorParam::AssetraProcessorParam() = default;

AssetraProcessorParam::~AssetraProcessorParam() = default;

int32_t AssetraProcessorParam::downloadOrder() {
  if (loadMode == AssetraLoadMode::Preload) return -1;
  return configItem->downloadOrder;
}

std::string AssetraProcessorParam::downloadFilePath() {
  if (!configItem->compOrigFileDownUrl.empty()) {
    return localResManager->compFilePathWithConfig(configItem);
  }
  if (configItem->isEncrypted != 0) return localResManager->encryptedFilePathWithConfig(configItem);
  return localResManager->downloadFilePathWithConfig(configItem);
}
