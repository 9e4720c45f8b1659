// KNTesselFactoryImpl: the configuration client's default key-value
// factory, one per process (sharedInstance). initializeKVStorage sets the
// store's process-wide root, level and log handler (the last caller wins,
// the resource client's adapter included); each store it makes is a
// KNTesselImpl over the multi-process store of that name. Thread-safe.
#pragma once

#include <memory>
#include <string>

#include "konfa/core/kv_storage_protocol.h"

namespace konfa {

class KNTesselFactoryImpl : public VANTKVStorageFactoryProtocol {
 public:
  // The process-wide factory, made on first use and never replaced.
  static std::shared_ptr<KNTesselFactoryImpl> sharedInstance();

  KNTesselFactoryImpl() = default;
  KNTesselFactoryImpl(const KNTesselFactoryImpl&) = delete;
  KNTesselFactoryImpl& operator=(const KNTesselFactoryImpl&) = delete;

  // Empty for an empty name (nothing is opened) or before any root was
  // set. Two calls with one name give two adapters over one store.
  std::shared_ptr<VANTKVStorageProtocol> createKVStorageWithName(std::string name) override;
  // Makes `root_path` the store root and routes the store's warnings and
  // errors into the configuration client's log, one level up.
  void initializeKVStorage(std::string root_path) override;
};

// The store's log handler installed by initializeKVStorage: level L goes
// out at L + 1 with the message as data, never as a format.
void ForwardTesselLog(int level, const char* file, int line, const char* function,
                      const std::string& message);

}  // namespace konfa
