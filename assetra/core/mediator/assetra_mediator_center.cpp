#include "assetra/core/mediator/assetra_mediator_center.h"

#include <utility>

#include "assetra/core/mediator/assetra_auto_unzip_mediator.h"
#include "assetra/core/mediator/assetra_download_mediator.h"
#include "assetra/core/mediator/assetra_download_storage_mediator.h"
#include "assetra/core/mediator/assetra_file_mediator.h"
#include "assetra/core/mediator/assetra_kv_storage_factory_mediator.h"
#include "assetra/core/mediator/assetra_log_mediator.h"
#include "assetra/core/mediator/assetra_version_control_mediator.h"
#include "assetra/core/mediator/thread/assetra_thread_mediator.h"
#include "assetra/core/protocol/assetra_auto_unzip_protocol.h"
#include "assetra/core/protocol/assetra_download_storage_protocol.h"
#include "assetra/core/protocol/assetra_kv_storage_protocol.h"
#include "assetra/core/protocol/assetra_version_control_protocol.h"
#include "assetra/core/protocol/vant_download_protocol.h"
#include "assetra/core/protocol/vant_file_protocol.h"
#include "assetra/core/protocol/vant_log_protocol.h"
#include "assetra/core/protocol/vant_thread_pool_protocol.h"

AssetraMediatorCenter::AssetraMediatorCenter(AssetraDependProtocol depends,
                                             std::string downloadStorageRootPath,
                                             std::string kvRootPath, bool isMultiProcess) {
  // Built in this order whatever the member order: the log first, the key-value
  // root before anything that could store, the queues after the download.
  logMediator_ = std::make_shared<AssetraLogMediator>(depends.logProtocol);
  fileMediator_ = std::make_shared<AssetraFileMediator>(depends.fileProtocol);
  kvStorageFactoryMediator_ = std::make_shared<AssetraKVStorageFactoryMediator>(
      depends.kvStorageFactoryProtocol, std::move(kvRootPath), isMultiProcess);
  downloadMediator_ = std::make_shared<AssetraDownloadMediator>(depends.downloadProtocol);
  threadMediator_ = std::make_shared<AssetraThreadMediator>(depends.threadPoolProtocol);
  versionControlMediator_ =
      std::make_shared<AssetraVersionControlMediator>(depends.versionControlProtocol);
  downloadStorageMediator_ = std::make_shared<AssetraDownloadStorageMediator>(
      depends.downloadStorageProtocol, std::move(downloadStorageRootPath));
  autoUnzipMediator_ = std::make_shared<AssetraAutoUnzipMediator>(depends.autoUnzipProtocol);
}

AssetraMediatorCenter::~AssetraMediatorCenter() = default;

void AssetraMediatorCenter::addReleaseObserver(std::function<void()> observer) {
  releaseObservers_.add(std::move(observer));
}

AssetraMediatorCenter::ReleaseObservers::~ReleaseObservers() {
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    observers.swap(observers_);
  }
  for (const std::function<void()>& observer : observers) {
    try {
      observer();
    } catch (...) {
      // A release goes on whatever one observer does.
    }
  }
}

void AssetraMediatorCenter::ReleaseObservers::add(std::function<void()> observer) {
  if (!observer) return;
  std::lock_guard<std::mutex> lock(mutex_);
  observers_.push_back(std::move(observer));
}
