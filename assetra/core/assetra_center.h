// The process-wide entry object of the resource client. It owns the one
// parameter record of the process, through which every log line of the
// resource client travels (assetra_log.h).
//
// initSDK takes no lock: call it once, before other threads use the
// centre. The record and the initialised flag are read from any thread;
// the record is read and replaced atomically.
#pragma once

#include <atomic>
#include <memory>

#include "platform/export.h"

class AssetraParam;

class KA_EXPORT AssetraCenter {
 public:
  // The one centre of the process, made on first use. Empty only once the
  // process has begun to destroy its static objects.
  static std::shared_ptr<AssetraCenter> sharedInstance();

  AssetraCenter();
  ~AssetraCenter();
  AssetraCenter(const AssetraCenter&) = delete;
  AssetraCenter& operator=(const AssetraCenter&) = delete;

  // Stores the record (replacing an earlier one), builds its mediator
  // centre (starting the operation queues), hands it to the file
  // downloader and marks the centre initialised. An incomplete record is
  // only logged. Throws std::runtime_error after storing the record when
  // no key-value factory is injected; the flag then stays as it was.
  void initSDK(std::shared_ptr<AssetraParam> param);
  bool isInitialized() const;
  // The stored record; empty before initSDK.
  std::shared_ptr<AssetraParam> param() const;

 private:
  std::atomic<std::shared_ptr<AssetraParam>> param_;
  std::atomic<bool> initialized_{false};
};
