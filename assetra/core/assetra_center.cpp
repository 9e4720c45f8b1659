#include "assetra/core/assetra_center.h"

#include <utility>

#include "assetra/core/assetra_log.h"
#include "assetra/core/download/assetra_file_downloader.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/model/assetra_param.h"
#include "assetra/core/util/assetra_process_singleton.h"

std::shared_ptr<AssetraCenter> AssetraCenter::sharedInstance() {
  static AssetraProcessSingleton<AssetraCenter> holder;
  return holder.get();
}

AssetraCenter::AssetraCenter() = default;

AssetraCenter::~AssetraCenter() = default;

void AssetraCenter::initSDK(std::shared_ptr<AssetraParam> param) {
  param_.store(param);
  if (param) {
    const std::shared_ptr<AssetraError> invalid = param->checkValid();
    // Throws, after the record was stored, when no key-value factory is injected.
    param->initMediatorCenter();
    if (invalid) {
      ASSETRA_LOG(3, "AssetraCenter::initSDK",
                  "initSDK with an incomplete record: " + invalid->localizedDescription());
    }
  }
  if (const auto downloader = AssetraFileDownloader::sharedInstance()) downloader->setParam(param);
  initialized_.exchange(true);
}

bool AssetraCenter::isInitialized() const { return initialized_.load(); }

std::shared_ptr<AssetraParam> AssetraCenter::param() const { return param_.load(); }
