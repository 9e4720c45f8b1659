// AssetraTesselFactoryImpl: the resource client's default key-value
// factory, one per process (sharedInstance), stateless. initializeKVStorage
// sets the store's process-wide root, level and log handler (the last
// caller wins, the configuration client's factory included); each store it
// makes is a new AssetraTesselImpl. Safe from any thread.
#pragma once

#include <memory>
#include <string>

#include "assetra/core/protocol/assetra_kv_storage_protocol.h"
#include "platform/export.h"

class KA_EXPORT AssetraTesselFactoryImpl : public AssetraKVStorageFactoryProtocol {
 public:
  // The process-wide factory, made on first use and never replaced.
  static std::shared_ptr<AssetraTesselFactoryImpl> sharedInstance();

  // A new adapter on every call, also for a name already opened. Empty for
  // an empty name (nothing starts), and when the store cannot be opened
  // (no root set yet).
  std::shared_ptr<AssetraKVStorageProtocol> createKVStorageWithName(std::string name,
                                                                    bool multiProcess) override;
  // Makes `rootPath` the store root, at level Info and with no log
  // handler: the store prints its lines to standard output until another
  // client installs a handler.
  void initializeKVStorage(std::string rootPath) override;
};
