#include "assetra/core/load_manager/assetra_res_load_task.h"

#include <utility>

#include "assetra/core/assetra_log.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/protocol/vant_download_protocol.h"

AssetraResLoadTask::AssetraResLoadTask(std::string resId) : resId(std::move(resId)) {}

AssetraResLoadTask::~AssetraResLoadTask() = default;

void AssetraResLoadTask::addBlocks(AssetraLoadProgressCallback progressBlock,
                                   AssetraLoadTaskCompletedBlock completedBlock) {
  if (progressBlock) {
    std::lock_guard<std::mutex> lock(progressBlocksMutex_);
    progressBlocks_.push_back(std::move(progressBlock));
  }
  if (completedBlock) {
    std::lock_guard<std::mutex> lock(completedBlocksMutex_);
    completedBlocks_.push_back(std::move(completedBlock));
  }
}

void AssetraResLoadTask::callProgressBlocksWithProgress(float progress) {
  this->progress.store(progress);
  std::vector<AssetraLoadProgressCallback> blocks;
  {
    std::lock_guard<std::mutex> lock(progressBlocksMutex_);
    blocks = progressBlocks_;
  }
  for (const AssetraLoadProgressCallback& block : blocks) block(progress);
}

void AssetraResLoadTask::callCompletedBlocksWithConfig(std::shared_ptr<AssetraConfigItem> config,
                                                       std::shared_ptr<AssetraError> error) {
  if (isCompleted.exchange(true)) {
    ASSETRA_LOG(2, "AssetraResLoadTask::callCompletedBlocksWithConfig",
                resId + "callCompletedBlocksWithConfig finished!!!");
    return;
  }
  std::vector<AssetraLoadTaskCompletedBlock> blocks;
  {
    std::lock_guard<std::mutex> lock(completedBlocksMutex_);
    blocks = completedBlocks_;
  }
  for (const AssetraLoadTaskCompletedBlock& block : blocks) block(config, error);
}
