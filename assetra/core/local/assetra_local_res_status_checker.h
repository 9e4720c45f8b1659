// Answers the status of one resource: the latest installed record beside
// the record the configuration client already holds, and, where the
// versions call for it, whether the installed copy passes its checks
// (digests included). One per instance, made after its loaders.
//
// A pure query on the caller's thread: it sends no request, changes no
// record or file, takes no lock file and tells no refresh listener. It
// has no lock of its own; the caches and the configuration client guard
// their data. Without the lock file it may see a package that another
// process is rewriting, and answers for that moment.
#pragma once

#include <memory>
#include <string>

#include "assetra/core/local/assetra_local_res_status.h"

class AssetraAppInfo;
class AssetraConfigFetchManager;
class AssetraConfigItem;
class AssetraLocalResManager;
class AssetraLocalResValidator;
class AssetraParam;

class AssetraLocalResStatusChecker {
 public:
  // Makes its own validator. Throws std::invalid_argument when any of
  // the four is missing.
  AssetraLocalResStatusChecker(std::shared_ptr<AssetraParam> param,
                               std::shared_ptr<AssetraAppInfo> appInfo,
                               std::shared_ptr<AssetraLocalResManager> localResManager,
                               std::shared_ptr<AssetraConfigFetchManager> configFetchManager);
  ~AssetraLocalResStatusChecker();
  AssetraLocalResStatusChecker(const AssetraLocalResStatusChecker&) = delete;
  AssetraLocalResStatusChecker& operator=(const AssetraLocalResStatusChecker&) = delete;

  // 0 to 6. A local copy older than the remote record is Outdated without
  // touching its files.
  AssetraLocalResStatus resStatusWithId(std::string resId);

 private:
  // `status` when the copy passes every check, FileInvalid for missing or
  // damaged files, ConfigInvalid when its record refuses it.
  AssetraLocalResStatus validatedStatusWithConfig(const std::shared_ptr<AssetraConfigItem>& config,
                                                  AssetraLocalResStatus status);

  const std::shared_ptr<AssetraParam> param_;
  const std::shared_ptr<AssetraAppInfo> appInfo_;
  const std::shared_ptr<AssetraLocalResManager> localResManager_;
  const std::shared_ptr<AssetraConfigFetchManager> configFetchManager_;
  const std::shared_ptr<AssetraLocalResValidator> validator_;
};
