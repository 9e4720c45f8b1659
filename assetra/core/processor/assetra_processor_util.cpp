#include "assetra/core/processor/assetra_processor_util.h"

#include <atomic>
#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/model/assetra_package_md5.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "assetra/core/util/assetra_multi_process_file_operate_synchronizer.h"
#include "platform/process_id.h"

std::shared_ptr<MultiProcessFileOperateSynchronizer> AssetraProcessorUtil::lockPath(
    const std::shared_ptr<AssetraProcessorParam>& param, const std::string& path) {
  const bool multiProcess = param->assetraParam && param->assetraParam->isMultiProcess;
  auto lock =
      std::make_shared<MultiProcessFileOperateSynchronizer>(param->resId, path, multiProcess);
  lock->lockFileOperate();
  return lock;
}

std::string AssetraProcessorUtil::expectedMd5(const AssetraConfigItem& config) {
  return assetraPackageMd5(config);
}

std::shared_ptr<AssetraError> AssetraProcessorUtil::localResError(int32_t code,
                                                                  const std::string& description) {
  return AssetraError::withDescription(assetra_constants::kLocalResErrorDomain, code, description);
}

std::string AssetraProcessorUtil::temporaryPath(const std::string& path, const char* kind) {
  static std::atomic<uint64_t> counter{0};
  return path + "." + kind + "-" + std::to_string(platform::CurrentProcessId()) + "-" +
         std::to_string(counter.fetch_add(1) + 1);
}

std::shared_ptr<AssetraMediatorCenter> AssetraProcessorUtil::mediatorCenter(
    const std::shared_ptr<AssetraProcessorParam>& param) {
  if (!param->assetraParam) return nullptr;
  return param->assetraParam->mediatorCenter.load();
}

void AssetraProcessorUtil::complete(const AssetraProcessorCompletionBlock& block, bool success,
                                    std::shared_ptr<AssetraError> error,
                                    std::shared_ptr<AssetraProcessorParam> param) {
  if (block) block(success, std::move(error), std::move(param));
}
