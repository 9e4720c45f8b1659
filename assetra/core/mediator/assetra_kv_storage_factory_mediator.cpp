#include "assetra/core/mediator/assetra_kv_storage_factory_mediator.h"

#include <stdexcept>
#include <utility>

#include "assetra/core/mediator/assetra_kv_storage_mediator.h"
#include "assetra/core/protocol/assetra_kv_storage_protocol.h"

AssetraKVStorageFactoryMediator::AssetraKVStorageFactoryMediator(
    std::shared_ptr<AssetraKVStorageFactoryProtocol> factory, std::string rootPath,
    bool isMultiProcess)
    : factory_(std::move(factory)), isMultiProcess_(isMultiProcess) {
  if (!rootPath.empty()) rootPath_ = rootPath;
  initializeKVStorage(rootPath);
}

AssetraKVStorageFactoryMediator::AssetraKVStorageFactoryMediator(
    const AssetraKVStorageFactoryMediator&) = default;
AssetraKVStorageFactoryMediator::AssetraKVStorageFactoryMediator(
    AssetraKVStorageFactoryMediator&&) noexcept = default;
AssetraKVStorageFactoryMediator& AssetraKVStorageFactoryMediator::operator=(
    const AssetraKVStorageFactoryMediator&) = default;
AssetraKVStorageFactoryMediator& AssetraKVStorageFactoryMediator::operator=(
    AssetraKVStorageFactoryMediator&&) noexcept = default;
AssetraKVStorageFactoryMediator::~AssetraKVStorageFactoryMediator() = default;

AssetraKVStorageFactoryProtocol& AssetraKVStorageFactoryMediator::factory() {
  if (!factory_) throw std::runtime_error("注入类未实现VANTKVStorageFactoryProtocol必要方法");
  return *factory_;
}

std::shared_ptr<AssetraKVStorageMediator> AssetraKVStorageFactoryMediator::createKVStorageWithName(
    std::string name) {
  return std::make_shared<AssetraKVStorageMediator>(
      factory().createKVStorageWithName(std::move(name), isMultiProcess_));
}

void AssetraKVStorageFactoryMediator::initializeKVStorage(std::string rootPath) {
  factory().initializeKVStorage(std::move(rootPath));
}
