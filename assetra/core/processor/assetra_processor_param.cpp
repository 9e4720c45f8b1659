#include "assetra/core/processor/assetra_processor_param.h"

#include "assetra/core/model/assetra_config_item.h"

AssetraProcessorParam::AssetraProcessorParam() = default;

AssetraProcessorParam::~AssetraProcessorParam() = default;

int32_t AssetraProcessorParam::downloadOrder() {
  if (loadMode == AssetraLoadMode::Preload) return -1;
  return configItem->downloadOrder;
}
