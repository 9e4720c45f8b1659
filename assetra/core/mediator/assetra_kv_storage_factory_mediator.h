// Makes the resource client's key-value stores through the injected
// factory, passing the multi-process switch with every request. Its
// constructor initialises the storage root at once and throws
// std::runtime_error when no factory is injected. Safe from any thread
// as far as the factory is.
#pragma once

#include <memory>
#include <string>

#include "platform/export.h"

class AssetraKVStorageFactoryProtocol;
class AssetraKVStorageMediator;

class KA_EXPORT AssetraKVStorageFactoryMediator {
 public:
  AssetraKVStorageFactoryMediator(std::shared_ptr<AssetraKVStorageFactoryProtocol> factory,
                                  std::string rootPath, bool isMultiProcess);
  AssetraKVStorageFactoryMediator(const AssetraKVStorageFactoryMediator&);
  AssetraKVStorageFactoryMediator(AssetraKVStorageFactoryMediator&&) noexcept;
  AssetraKVStorageFactoryMediator& operator=(const AssetraKVStorageFactoryMediator&);
  AssetraKVStorageFactoryMediator& operator=(AssetraKVStorageFactoryMediator&&) noexcept;
  ~AssetraKVStorageFactoryMediator();

  // Whatever store the factory answers is wrapped; an empty one throws
  // on its first use.
  std::shared_ptr<AssetraKVStorageMediator> createKVStorageWithName(std::string name);
  void initializeKVStorage(std::string rootPath);

 private:
  AssetraKVStorageFactoryProtocol& factory();

  std::shared_ptr<AssetraKVStorageFactoryProtocol> factory_;
  std::string rootPath_;
  bool isMultiProcess_;
};
