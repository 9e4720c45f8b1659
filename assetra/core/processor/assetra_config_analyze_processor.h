// The second step of a load: judges the fetched record against the
// installed copy. It completes with success when the record is to be
// downloaded; with failure and no error (the chain ends as a success)
// when the installed copy stays; with 1004 when no record came and 1005
// when the record fails verification. On the way it refreshes an
// installed record of the same version with the fetched record's
// changeable fields, and unlocks the resource for a forced update.
//
// Runs on the simple lane and completes before processWithParam returns.
// It changes stored data only through the local resource manager.
#pragma once

#include <cstdint>
#include <memory>

#include "assetra/core/load_manager/assetra_load_mode.h"
#include "assetra/core/processor/assetra_base_processor.h"

class AssetraConfigItem;

class AssetraConfigAnalyzeProcessor : public AssetraBaseProcessor {
 public:
  AssetraConfigAnalyzeProcessor();
  ~AssetraConfigAnalyzeProcessor() override;

  // REQUIRES: param->localResManager.
  void processWithParam(std::shared_ptr<AssetraProcessorParam> param, int32_t isAsync,
                        AssetraProcessorProgressBlock progressBlock,
                        AssetraProcessorCompletionBlock completionBlock) override;
  AssetraProcessorQueueType queueType() override;

  // Whether param->configItem is to be downloaded over `localConfig`
  // (may be empty): no local record or a higher remote version, yes;
  // equal versions, no; a lower one, as the local record allows.
  bool isResourceNeedDownloadWithParam(const std::shared_ptr<AssetraProcessorParam>& param,
                                       const std::shared_ptr<AssetraConfigItem>& localConfig);

 private:
  // The record's id, digest and address are set, its id is the load's,
  // and the application and minimum versions accept it.
  bool isConfigValidWithParam(const std::shared_ptr<AssetraProcessorParam>& param);
  // Stores a copy of an installed record of the same version with the
  // fetched record's changeable fields, when any differ.
  void syncSameVersionConfigWithParam(const std::shared_ptr<AssetraProcessorParam>& param);
  // Copies fileExtra, appMinVer, appMaxVer and close where they differ;
  // true when anything changed.
  static bool mergeChangeableFields(const AssetraConfigItem& from, AssetraConfigItem& to);
  // The installed record the load's lookup mode finds, checked.
  std::shared_ptr<AssetraConfigItem> localConfigWithParam(
      const std::shared_ptr<AssetraProcessorParam>& param);
  // Task in Task mode, Update for every other mode.
  static AssetraLoadMode lookupModeWithParam(const std::shared_ptr<AssetraProcessorParam>& param);

  // Stage 1, the completion, then the Warn line (when not empty).
  void finish(const std::shared_ptr<AssetraProcessorParam>& param, bool success,
              std::shared_ptr<AssetraError> error,
              const AssetraProcessorCompletionBlock& completionBlock, const char* warning);
};
