#include "assetra/core/mediator/assetra_file_mediator.h"

#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/protocol/vant_file_protocol.h"

AssetraFileMediator::AssetraFileMediator(std::shared_ptr<VANTFileProtocol> fileProtocol)
    : fileProtocol_(std::move(fileProtocol)) {}

std::shared_ptr<AssetraError> AssetraFileMediator::unzipFileAtPath(const std::string& zipPath,
                                                                   const std::string& destPath) {
  if (!fileProtocol_) {
    return AssetraError::withDescription(assetra_constants::kUnzipErrorDomain, -1,
                                         "注入类未实现KNFileProtocol必要方法");
  }
  return fileProtocol_->unzipFileAtPath(zipPath, destPath, true, std::string());
}
