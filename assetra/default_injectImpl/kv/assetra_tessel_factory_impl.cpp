#include "assetra/default_injectImpl/kv/assetra_tessel_factory_impl.h"

#include <stdexcept>
#include <utility>

#include "assetra/default_injectImpl/kv/assetra_tessel_impl.h"
#include "platform/path.h"
#include "tessel/tessel.h"

std::shared_ptr<AssetraTesselFactoryImpl> AssetraTesselFactoryImpl::sharedInstance() {
  static const std::shared_ptr<AssetraTesselFactoryImpl> instance =
      std::make_shared<AssetraTesselFactoryImpl>();
  return instance;
}

std::shared_ptr<AssetraKVStorageProtocol> AssetraTesselFactoryImpl::createKVStorageWithName(
    std::string name, bool multiProcess) {
  if (name.empty()) return nullptr;
  try {
    return std::make_shared<AssetraTesselImpl>(std::move(name), multiProcess);
  } catch (const std::runtime_error&) {
    // The store refused to open, or no listener thread could start; the
    // storage mediator refuses the empty store on first use.
    return nullptr;
  }
}

void AssetraTesselFactoryImpl::initializeKVStorage(std::string rootPath) {
  tessel::Tessel::initializeTessel(platform::utf8ToWidePath(rootPath), tessel::TesselLogLevelInfo,
                                   nullptr);
}
