// The state that travels along the chain of one load task: the instance's
// collaborators, the identity of the load, and the results that earlier
// steps leave for later ones. The task registry makes one per task (by
// shared pointer, never copied); every step of the task, nested chains
// included, sees the same object.
//
// No lock: the steps of a chain run one at a time, and a step reads what
// an earlier one wrote only after that step's completion block has run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "assetra/core/load_manager/assetra_load_mode.h"

class AssetraAppInfo;
class AssetraBatchLoadContext;
class AssetraConfigFetchManager;
class AssetraConfigItem;
class AssetraLocalResManager;
class AssetraParam;
class AssetraResLoadTask;

class AssetraProcessorParam {
 public:
  AssetraProcessorParam();
  ~AssetraProcessorParam();
  AssetraProcessorParam(const AssetraProcessorParam&) = delete;
  AssetraProcessorParam& operator=(const AssetraProcessorParam&) = delete;

  // The download priority and the start order within a batch: -1 in
  // Preload mode, otherwise the record's downloadOrder.
  // REQUIRES: configItem is set.
  int32_t downloadOrder();
  // Where the package is downloaded to: the compressed-original path when
  // the record names one, else the encrypted-package path for an
  // encrypted record, else the plain download path.
  // REQUIRES: configItem and localResManager are set.
  std::string downloadFilePath();

  // Set by the registry when it makes the param.
  std::shared_ptr<AssetraParam> assetraParam;
  std::shared_ptr<AssetraAppInfo> appInfo;
  std::shared_ptr<AssetraLocalResManager> localResManager;
  std::shared_ptr<AssetraConfigFetchManager> configFetchManager;
  AssetraLoadMode loadMode;
  std::string resId;
  std::string taskId;  // empty except in Task mode
  std::shared_ptr<AssetraResLoadTask> loadTask;
  std::shared_ptr<AssetraBatchLoadContext> batchLoadContext;  // empty for single loads
  // Left by the steps.
  std::shared_ptr<AssetraConfigItem> configItem;  // by the configuration fetch
  std::string sourceLocalPath;                    // by the download: the package file
  std::string localPath;                          // by the unzip: the unpacked resource
};
