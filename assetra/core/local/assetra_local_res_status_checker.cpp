/*
 * Derives a status by comparing two version numbers first and checking files only when the
 * comparison leaves that open. resStatusWithId settles the missing and outdated cases itself and
 * passes the others to validatedStatusWithConfig with the status to give on success. There a
 * validator error replaces that status.
 */
#include "assetra/core/local/assetra_local_res_status_checker.h"

#include <stdexcept>
#include <utility>

#include "assetra/core/config_fetch/assetra_config_fetch_manager.h"
#include "assetra/core/load_manager/assetra_load_mode.h"
#include "assetra/core/local/assetra_local_res_manager.h"
#include "assetra/core/local/assetra_local_res_validator.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"

namespace {

// Lets the constructor check each argument as it initialises the member, so the first missing one
// throws before the validator is made.
template <typename T>
std::shared_ptr<T> required(std::shared_ptr<T> pointer, const char* what) {
  if (!pointer) {
    throw std::invalid_argument(std::string("AssetraLocalResStatusChecker needs ") + what);
  }
  return pointer;
}

}  // namespace

AssetraLocalResStatusChecker::AssetraLocalResStatusChecker(
    std::shared_ptr<AssetraParam> param, std::shared_ptr<AssetraAppInfo> appInfo,
    std::shared_ptr<AssetraLocalResManager> localResManager,
    std::shared_ptr<AssetraConfigFetchManager> configFetchManager)
    : param_(required(std::move(param), "a parameter record")),
      appInfo_(required(std::move(appInfo), "an app info")),
      localResManager_(required(std::move(localResManager), "a local resource manager")),
      configFetchManager_(required(std::move(configFetchManager), "a fetch manager")),
      validator_(std::make_shared<AssetraLocalResValidator>(param_, appInfo_)) {}

AssetraLocalResStatusChecker::~AssetraLocalResStatusChecker() = default;

// With remote version 5, an installed 4 is outdated, an installed 5 can be the latest available,
// and an installed 6 can be locally available; the last two depend on the checks.
AssetraLocalResStatus AssetraLocalResStatusChecker::resStatusWithId(std::string resId) {
  const std::shared_ptr<AssetraConfigItem> remote =
      configFetchManager_->fetchedConfigWithResId(resId);
  // The latest installed record, unchecked: neither the locked record nor
  // a task's.
  const std::shared_ptr<AssetraConfigItem> local =
      localResManager_->localConfigWithId(resId, std::string(), AssetraLoadMode::Update);
  if (!local) return remote ? AssetraLocalResStatusRemoteOnly : AssetraLocalResStatusNone;
  // The null test must come first, since the comparison reads remote.
  if (!remote || local->version > remote->version) {
    return validatedStatusWithConfig(local, AssetraLocalResStatusLocalAvailable);
  }
  if (local->version < remote->version) return AssetraLocalResStatusOutdated;
  // Versions are equal here, the other cases having returned.
  return validatedStatusWithConfig(local, AssetraLocalResStatusLatestAvailable);
}

AssetraLocalResStatus AssetraLocalResStatusChecker::validatedStatusWithConfig(
    const std::shared_ptr<AssetraConfigItem>& config, AssetraLocalResStatus status) {
  // Passing true includes the digests. Unlike the manager's validLocalConfigWithId, a file failure
  // is just reported and nothing is deleted.
  const std::shared_ptr<AssetraError> error = validator_->checkLocalResWithConfig(config, true);
  if (!error) return status;
  // Any error code other than kFileCode counts as a refusal by the record.
  return error->code() == AssetraLocalResValidator::kFileCode
             ? AssetraLocalResStatusFileInvalid
             : AssetraLocalResStatusConfigInvalid;
}
