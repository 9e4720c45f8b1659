#include "assetra/core/local/assetra_local_res_manager.h"

#include <stdexcept>
#include <utility>

#include "assetra/core/cache/assetra_config_cache.h"
#include "assetra/core/cache/assetra_task_config_cache.h"
#include "assetra/core/mediator/assetra_download_storage_mediator.h"
#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_param.h"

namespace {

std::shared_ptr<AssetraMediatorCenter> mediatorCenterOf(const std::shared_ptr<AssetraParam>& param) {
  if (!param) throw std::invalid_argument("AssetraLocalResManager needs a parameter record");
  std::shared_ptr<AssetraMediatorCenter> center = param->mediatorCenter.load();
  if (!center) throw std::invalid_argument("AssetraLocalResManager needs a mediator centre");
  return center;
}

}  // namespace

AssetraLocalResManager::AssetraLocalResManager(std::shared_ptr<AssetraParam> param,
                                               std::shared_ptr<AssetraAppInfo> appInfo)
    : configCache_(std::make_shared<AssetraConfigCache>(
          appInfo, mediatorCenterOf(param)->kvStorageFactoryMediator())),
      param_(std::move(param)),
      appInfo_(std::move(appInfo)),
      taskConfigCache_(std::make_shared<AssetraTaskConfigCache>(
          appInfo_, mediatorCenterOf(param_)->kvStorageFactoryMediator())) {}

AssetraLocalResManager::~AssetraLocalResManager() = default;

std::shared_ptr<AssetraConfigItem> AssetraLocalResManager::localResWithId(std::string resId,
                                                                         std::string taskId,
                                                                         AssetraLoadMode mode,
                                                                         bool needValidate) {
  return validLocalConfigWithId(std::move(resId), std::move(taskId), mode, needValidate);
}

std::shared_ptr<AssetraConfigItem> AssetraLocalResManager::validLocalConfigWithId(
    std::string resId, std::string taskId, AssetraLoadMode mode, bool) {
  return localConfigWithId(std::move(resId), std::move(taskId), mode);
}

std::shared_ptr<AssetraConfigItem> AssetraLocalResManager::localConfigWithId(std::string resId,
                                                                            std::string taskId,
                                                                            AssetraLoadMode mode) {
  if (mode == AssetraLoadMode::Task) return taskConfigCache_->configForTaskId(std::move(taskId));
  if (mode == AssetraLoadMode::Lock) {
    std::shared_ptr<AssetraConfigItem> locked = configCache_->lockedConfigForId(resId);
    if (locked) return locked;
  }
  return configCache_->latestConfigForId(std::move(resId));
}

void AssetraLocalResManager::lockWithId(std::string) {}
void AssetraLocalResManager::unLockWithId(std::string) {}

void AssetraLocalResManager::updateLocalConfig(std::shared_ptr<AssetraConfigItem> config,
                                               std::string taskId, AssetraLoadMode mode) {
  if (mode == AssetraLoadMode::Task) {
    taskConfigCache_->setConfigForTaskId(std::move(config), std::move(taskId));
  } else {
    configCache_->updateLatestConfig(std::move(config));
  }
}

void AssetraLocalResManager::deleteAll() {}
void AssetraLocalResManager::deleteWithId(std::string) {}
void AssetraLocalResManager::deleteWithIdAndVersion(std::string, int32_t) {}
void AssetraLocalResManager::deleteWithModel(std::shared_ptr<AssetraModel>) {}
bool AssetraLocalResManager::isValidResFileWithModel(std::shared_ptr<AssetraModel>) {
  return false;
}
bool AssetraLocalResManager::isValidResVersionWithConfig(std::shared_ptr<AssetraConfigItem>) {
  return false;
}

std::shared_ptr<AssetraDownloadStorageMediator> AssetraLocalResManager::downloadStorage() const {
  const std::shared_ptr<AssetraMediatorCenter> center = param_->mediatorCenter.load();
  if (!center) return nullptr;
  return center->downloadStorageMediator();
}

std::string AssetraLocalResManager::compFilePathWithConfig(
    std::shared_ptr<AssetraConfigItem> config) {
  const std::shared_ptr<AssetraDownloadStorageMediator> storage = downloadStorage();
  if (!config || !storage) return std::string();
  return storage->compFilePath(appInfo_, config->id, config->version);
}

std::string AssetraLocalResManager::downloadFilePathWithConfig(
    std::shared_ptr<AssetraConfigItem> config) {
  const std::shared_ptr<AssetraDownloadStorageMediator> storage = downloadStorage();
  if (!config || !storage) return std::string();
  return storage->downloadFilePath(appInfo_, config->id, config->storageTag, config->version,
                                   config->downloadUrl);
}

std::string AssetraLocalResManager::encryptedFilePathWithConfig(
    std::shared_ptr<AssetraConfigItem> config) {
  const std::shared_ptr<AssetraDownloadStorageMediator> storage = downloadStorage();
  if (!config || !storage) return std::string();
  return storage->resourceFolderPath(appInfo_, config->id, config->storageTag, config->version,
                                     config->downloadUrl);
}

std::string AssetraLocalResManager::resFolderPathWithConfig(
    std::shared_ptr<AssetraConfigItem> config) {
  const std::shared_ptr<AssetraDownloadStorageMediator> storage = downloadStorage();
  if (!config || !storage) return std::string();
  return storage->versionFolderPath(appInfo_, config->id, config->storageTag, config->version,
                                    config->downloadUrl);
}

void AssetraLocalResManager::addResRefreshListener(std::shared_ptr<AssetraResRefreshListener>) {}
void AssetraLocalResManager::removeResRefreshListener(
    std::shared_ptr<AssetraResRefreshListener>) {}

void AssetraLocalResManager::removeFilesOfModel(const std::shared_ptr<AssetraModel>&) {}
void AssetraLocalResManager::removeRecordPath(const std::string&) {}
