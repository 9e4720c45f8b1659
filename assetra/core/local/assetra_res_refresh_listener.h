// What a host (or a component) hears about resource configurations that
// appeared, changed or were pulled. Held by shared pointer; every body
// does nothing by default. Called on the thread that noticed the change,
// with no lock of the resource client held.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/export.h"

class AssetraModel;

class KA_EXPORT AssetraResRefreshListener {
 public:
  virtual ~AssetraResRefreshListener();
  virtual void onResFirstLoaded(std::string resId, std::shared_ptr<AssetraModel> model);
  virtual void onResRefreshed(std::string resId, std::shared_ptr<AssetraModel> model);
  // Every configuration the configuration client holds, by resource id.
  virtual void onResConfigInfoPullTypeAllFinished(
      std::map<std::string, std::shared_ptr<AssetraModel>> models);
  virtual void onConfigDeleted(const std::vector<std::string>& resIds);
};
