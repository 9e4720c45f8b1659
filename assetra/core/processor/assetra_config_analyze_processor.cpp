/*
 * Decides whether a load goes on to the download by comparing the versions of the fetched and the
 * installed record. A run checks that the record is present and valid, refreshes an installed
 * record of the same version, unlocks if forced, and only then takes the version decision. The
 * order matters: the refresh and the unlock run only for a record that passed the checks. Each way
 * out goes through finish once, which reports the stage and completes the step.
 */
#include "assetra/core/processor/assetra_config_analyze_processor.h"

#include <string>
#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/assetra_log.h"
#include "assetra/core/local/assetra_local_res_manager.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/processor/assetra_processor_param.h"

namespace constants = assetra_constants;

namespace {

// Reported on success and failure alike; the base table turns it into 0.1.
constexpr int32_t kStageEnded = 1;
constexpr int kWarn = 3;

constexpr char kProcessFunction[] = "AssetraConfigAnalyzeProcessor::processWithParam";
constexpr char kDecisionFunction[] =
    "AssetraConfigAnalyzeProcessor::isResourceNeedDownloadWithParam";

constexpr char kEmptyConfigWarning[] = "AssetraConfigAnalyzeProcessor:配置为空";
constexpr char kInvalidConfigWarning[] = "AssetraConfigAnalyzeProcessor:接口返回数据校验失败";
constexpr char kNoUpdateWarning[] = "AssetraConfigAnalyzeProcessor:资源无更新";

}  // namespace

AssetraConfigAnalyzeProcessor::AssetraConfigAnalyzeProcessor() = default;

AssetraConfigAnalyzeProcessor::~AssetraConfigAnalyzeProcessor() = default;

void AssetraConfigAnalyzeProcessor::processWithParam(
    std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
    AssetraProcessorProgressBlock progressBlock, AssetraProcessorCompletionBlock completionBlock) {
  // The param and the completion block are passed as copies because both are used below; the
  // progress block is moved, since reports go through the base's member.
  AssetraBaseProcessor::processWithParam(param, isAsync, std::move(progressBlock),
                                         completionBlock);
  // Has to come first: the validity check, the refresh and the unlock all dereference configItem.
  if (!param->configItem) {
    finish(param, false,
           AssetraError::errorWithCode(constants::kEmptyDataCode, constants::kEmptyDataText),
           completionBlock, kEmptyConfigWarning);
    return;
  }
  if (!isConfigValidWithParam(param)) {
    finish(param, false,
           AssetraError::errorWithCode(constants::kInvalidDataCode, constants::kInvalidDataText),
           completionBlock, kInvalidConfigWarning);
    return;
  }
  syncSameVersionConfigWithParam(param);
  // The flag only unlocks the resource; the version comparison below does not read it.
  if (param->configItem->forceUpdate != 0) param->localResManager->unLockWithId(param->resId);
  // Looked up after the refresh, which may have replaced the stored record, so the decision does
  // not rest on a stale copy.
  const std::shared_ptr<AssetraConfigItem> localConfig = localConfigWithParam(param);
  if (!isResourceNeedDownloadWithParam(param, localConfig)) {
    // False stops the chain before the download steps, and the chain derives its own result from
    // the error: with none, the load ends as a success.
    finish(param, false, nullptr, completionBlock, kNoUpdateWarning);
    return;
  }
  finish(param, true, nullptr, completionBlock, nullptr);
}

AssetraProcessorQueueType AssetraConfigAnalyzeProcessor::queueType() {
  return AssetraProcessorQueueType::Simple;
}

// With version 3 installed, a remote 5 is downloaded and a remote 3 is not; a remote 2 is
// downloaded only if the installed record allows a downgrade.
bool AssetraConfigAnalyzeProcessor::isResourceNeedDownloadWithParam(
    const std::shared_ptr<AssetraProcessorParam>& param,
    const std::shared_ptr<AssetraConfigItem>& localConfig) {
  const std::shared_ptr<AssetraConfigItem>& remote = param->configItem;
  const std::string description = remote->description();
  ASSETRA_LOG(kWarn, kDecisionFunction,
              description + " 本地版本：" +
                  (localConfig ? std::to_string(localConfig->version) : std::string("none")) +
                  ", 远程版本：" + std::to_string(remote->version));
  // The empty case must be tested before the versions; past this block localConfig is known to be
  // set.
  if (!localConfig || remote->version > localConfig->version) {
    ASSETRA_LOG(kWarn, kDecisionFunction, description + " 本地无配置，或远程版本更高 => 可升级");
    return true;
  }
  if (remote->version == localConfig->version) return false;
  // The installed record's flag counts, not the fetched one's. The same-version refresh does not
  // copy this flag either, so it stays as it was installed.
  const bool allowed = localConfig->allowAssetDowngrade;
  ASSETRA_LOG(kWarn, kDecisionFunction,
              description + " local version " + std::to_string(localConfig->version) +
                  " is higher, allowAssetDowngrade=" + (allowed ? "true" : "false"));
  return allowed;
}

bool AssetraConfigAnalyzeProcessor::isConfigValidWithParam(
    const std::shared_ptr<AssetraProcessorParam>& param) {
  const std::shared_ptr<AssetraConfigItem>& remote = param->configItem;
  if (!remote->isVaild()) return false;
  // A record of another resource would install under that resource's paths.
  if (remote->id != param->resId) return false;
  return param->localResManager->isValidResVersionWithConfig(remote);
}

void AssetraConfigAnalyzeProcessor::syncSameVersionConfigWithParam(
    const std::shared_ptr<AssetraProcessorParam>& param) {
  const std::shared_ptr<AssetraConfigItem> localConfig = localConfigWithParam(param);
  // Equal versions are never downloaded, so this refresh is how a change made without a new
  // version gets in: with version 7 on both sides and a new appMaxVer, the files stay and only the
  // record is updated.
  if (!localConfig || localConfig->version != param->configItem->version) return;
  // The cached record is shared with readers on other threads: the merge
  // goes into a copy, which then replaces it.
  auto merged = std::make_shared<AssetraConfigItem>(*localConfig);
  // With no difference the copy is dropped and nothing is stored.
  if (!mergeChangeableFields(*param->configItem, *merged)) return;
  // Stored with the same task id and lookup mode that found the record.
  param->localResManager->updateLocalConfig(std::move(merged), param->taskId,
                                            lookupModeWithParam(param));
}

bool AssetraConfigAnalyzeProcessor::mergeChangeableFields(const AssetraConfigItem& from,
                                                          AssetraConfigItem& to) {
  bool changed = false;
  // Comparing before assigning keeps the result false when the fields already match. Fields
  // without a copy line below, the version among them, keep their installed values.
  const auto copy = [&changed](const auto& source, auto& target) {
    if (source == target) return;
    target = source;
    changed = true;
  };
  copy(from.fileExtra, to.fileExtra);
  copy(from.appMinVer, to.appMinVer);
  copy(from.appMaxVer, to.appMaxVer);
  copy(from.close, to.close);
  return changed;
}

std::shared_ptr<AssetraConfigItem> AssetraConfigAnalyzeProcessor::localConfigWithParam(
    const std::shared_ptr<AssetraProcessorParam>& param) {
  return param->localResManager->validLocalConfigWithId(param->resId, param->taskId,
                                                        lookupModeWithParam(param), true);
}

AssetraLoadMode AssetraConfigAnalyzeProcessor::lookupModeWithParam(
    const std::shared_ptr<AssetraProcessorParam>& param) {
  return param->loadMode == AssetraLoadMode::Task ? AssetraLoadMode::Task
                                                  : AssetraLoadMode::Update;
}

void AssetraConfigAnalyzeProcessor::finish(const std::shared_ptr<AssetraProcessorParam>& param,
                                           bool success, std::shared_ptr<AssetraError> error,
                                           const AssetraProcessorCompletionBlock& completionBlock,
                                           const char* warning) {
  reportStageWithError(kStageEnded, error);
  // On failure the chain's own completion runs inside this call, so the warning below is logged
  // after the load has reported its end.
  if (completionBlock) completionBlock(success, std::move(error), param);
  if (warning != nullptr) ASSETRA_LOG(kWarn, kProcessFunction, warning);
}
