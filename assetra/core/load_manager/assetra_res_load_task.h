// The meeting point of everybody waiting for one remote load: the progress
// and completed blocks of every caller that joined it, and the handle of
// the package download running for it. The task registry makes it (by
// shared pointer); the download step keeps its handle in it.
//
// Safe from any thread. Each list has its own mutex, held only to append
// or copy; blocks are called on copies outside the locks, so a block may
// add blocks to its own task. The first completion wins, atomically.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "assetra/core/load_manager/assetra_load_callbacks.h"
#include "assetra/core/util/assetra_shared_slot.h"

class AssetraConfigItem;
class AssetraError;
class VANTDownloadTaskProtocol;

// The record the configuration fetch left (may be empty) and the chain's
// error (empty on success).
using AssetraLoadTaskCompletedBlock =
    std::function<void(std::shared_ptr<AssetraConfigItem> config, std::shared_ptr<AssetraError> error)>;

class AssetraResLoadTask {
 public:
  explicit AssetraResLoadTask(std::string resId);
  ~AssetraResLoadTask();
  AssetraResLoadTask(const AssetraResLoadTask&) = delete;
  AssetraResLoadTask& operator=(const AssetraResLoadTask&) = delete;

  // Appends each block that is not empty, in registration order. A block
  // added late gets only the values and the completion still to come.
  void addBlocks(AssetraLoadProgressCallback progressBlock,
                 AssetraLoadTaskCompletedBlock completedBlock);
  // Keeps the value as progress, then calls every progress block with it.
  void callProgressBlocksWithProgress(float progress);
  // The first call calls every completed block once; later calls only log.
  void callCompletedBlocksWithConfig(std::shared_ptr<AssetraConfigItem> config,
                                     std::shared_ptr<AssetraError> error);

  // The running package download, empty when none runs.
  AssetraSharedSlot<VANTDownloadTaskProtocol> downloadTask;
  const std::string resId;
  // The last value passed to callProgressBlocksWithProgress; 0 at first.
  std::atomic<float> progress{0.0f};
  std::atomic<bool> isCompleted{false};

 private:
  std::vector<AssetraLoadProgressCallback> progressBlocks_;
  std::vector<AssetraLoadTaskCompletedBlock> completedBlocks_;
  std::mutex progressBlocksMutex_;
  std::mutex completedBlocksMutex_;
};
