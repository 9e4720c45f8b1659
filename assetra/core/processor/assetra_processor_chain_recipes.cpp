#include "assetra/core/processor/assetra_processor_chain_recipes.h"

#include <vector>

#include "assetra/core/processor/assetra_config_analyze_processor.h"
#include "assetra/core/processor/assetra_config_fetch_processor.h"
#include "assetra/core/processor/assetra_processor_chain.h"
#include "assetra/core/processor/assetra_res_update_processor.h"
#include "assetra/core/processor/assetra_return_fetched_config_processor.h"
#include "assetra/core/processor/assetra_try_res_download_processor.h"

std::shared_ptr<AssetraProcessorChain> makeFetchConfigProcessorChain() {
  return std::make_shared<AssetraProcessorChain>(std::vector<std::shared_ptr<AssetraProcessorProtocol>>{
      std::make_shared<AssetraConfigFetchProcessor>(),
      std::make_shared<AssetraReturnFetchedConfigProcessor>(),
  });
}

std::shared_ptr<AssetraProcessorChain> makeLoadProcessorChain() {
  return std::make_shared<AssetraProcessorChain>(std::vector<std::shared_ptr<AssetraProcessorProtocol>>{
      std::make_shared<AssetraConfigFetchProcessor>(),
      std::make_shared<AssetraConfigAnalyzeProcessor>(),
      std::make_shared<AssetraTryResDownloadProcessor>(),
      std::make_shared<AssetraResUpdateProcessor>(),
  });
}
