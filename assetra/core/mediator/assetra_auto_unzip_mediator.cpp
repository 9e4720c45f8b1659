/*
 * Combines the model's opt-out, the injected decision and the address's extension into one answer,
 * with the opt-out tested first so that nothing later can overrule it.
 */
#include "assetra/core/mediator/assetra_auto_unzip_mediator.h"

#include <utility>

#include "assetra/core/assetra_constants.h"
#include "assetra/core/model/assetra_model.h"
#include "assetra/core/util/assetra_path_rules.h"
#include "assetra/core/util/assetra_util.h"

AssetraAutoUnzipMediator::AssetraAutoUnzipMediator(
    std::shared_ptr<AssetraAutoUnzipProtocol> autoUnzipProtocol)
    : autoUnzipProtocol_(std::move(autoUnzipProtocol)) {}

AssetraAutoUnzipMediator::~AssetraAutoUnzipMediator() = default;

bool AssetraAutoUnzipMediator::needUnzip(std::shared_ptr<AssetraAppInfo> appInfo,
                                         std::shared_ptr<AssetraModel> model) {
  if (!model || model->noNeedUnZip != 0) return false;
  bool answer = false;
  // The model is passed as a copy of the pointer because its address is read below; appInfo is not
  // needed again and is moved.
  if (autoUnzipProtocol_) answer = autoUnzipProtocol_->needUnzip(std::move(appInfo), model);
  const std::string extension =
      AssetraUtil::toLowerCase(AssetraPathRules::downloadUrlExtension(model->downloadUrl));
  // The extension can only turn the answer to true; for other extensions the injected decision
  // stands, or false without one.
  if (extension == assetra_constants::kExtensionZip ||
      extension == assetra_constants::kExtension7z) {
    answer = true;
  }
  return answer;
}
