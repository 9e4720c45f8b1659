// Hands the refresh events of one resource-client instance to the host's
// process-wide C callbacks (their slots read once per event). Each event
// is logged first, set callback or not. Records passed to a callback are
// the library's and released when it returns. Called on the thread that
// reports the event; never throws: an event whose records cannot be built
// reaches no callback.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assetra/core/local/assetra_res_refresh_listener.h"

class GlobalAssetraResRefreshListener : public AssetraResRefreshListener {
 public:
  ~GlobalAssetraResRefreshListener() override;

  // Calls nothing without a model.
  void onResFirstLoaded(std::string resId, std::shared_ptr<AssetraModel> model) override;
  void onResRefreshed(std::string resId, std::shared_ptr<AssetraModel> model) override;
  void onResConfigInfoPullTypeAllFinished(
      std::map<std::string, std::shared_ptr<AssetraModel>> models) override;
  // The ids are passed in order, pointing at this list's own texts.
  void onConfigDeleted(const std::vector<std::string>& resIds) override;

 private:
  void logEvent(const char* name) const noexcept;

  const std::string tag_ = "GlobalAssetraResRefreshListener:";
};
