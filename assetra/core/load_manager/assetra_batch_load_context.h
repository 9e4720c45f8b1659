// The download gate of one batch load: one waiting entry per resource of
// the batch. A download step registers its start function instead of
// downloading; a resource that will not download through its own task
// leaves; once every remaining entry has registered, all registered
// downloads start, in ascending signed downloadOrder, and the gate is
// empty for good (later registrations start at once).
//
// Safe from any thread; one recursive mutex guards the entries. Each start
// function runs once: entries leave the gate in the critical section that
// found them all ready. A start function only hands its download on.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One resource of the batch. Ready once startBlock is set.
class AssetraWaitDownloadTask {
 public:
  explicit AssetraWaitDownloadTask(std::string resId);

  std::string resId;
  // The record's downloadOrder, -1 in Preload mode; 0 until registered.
  int32_t downloadOrder = 0;
  std::function<void()> startBlock;
};

class AssetraBatchLoadContext {
 public:
  AssetraBatchLoadContext();
  ~AssetraBatchLoadContext();
  AssetraBatchLoadContext(const AssetraBatchLoadContext&) = delete;
  AssetraBatchLoadContext& operator=(const AssetraBatchLoadContext&) = delete;

  // Adds an entry for each distinct, non-empty id that has none yet.
  void addWaitTasksWithResIds(std::vector<std::string> resIds);
  // Takes the id's entry out (if any) and starts the registered downloads
  // when that leaves every other entry ready; they start while the mutex
  // is still held. An empty or unknown id changes nothing.
  void removeWaitTaskWithResId(std::string resId);
  // Registers the id's download; starts every registered download, on
  // this thread, once all entries are ready. An id without an entry
  // starts at once, before the call returns.
  void waitDownloadWithResId(std::string resId, int32_t downloadOrder,
                             std::function<void()> startBlock);

 private:
  // A start function that throws is logged and the later ones still run.
  void startDownloadsIfReady();

  std::map<std::string, std::shared_ptr<AssetraWaitDownloadTask>> waitTasks_;
  std::recursive_mutex mutex_;
};
