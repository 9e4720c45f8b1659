/*
 * Gives every notification an empty body, so a listener overrides only the events it wants;
 * parameters stay unnamed because nothing here reads them.
 */
#include "assetra/core/local/assetra_res_refresh_listener.h"

AssetraResRefreshListener::~AssetraResRefreshListener() = default;
void AssetraResRefreshListener::onResFirstLoaded(std::string, std::shared_ptr<AssetraModel>) {}
void AssetraResRefreshListener::onResRefreshed(std::string, std::shared_ptr<AssetraModel>) {}
void AssetraResRefreshListener::onResConfigInfoPullTypeAllFinished(
    std::map<std::string, std::shared_ptr<AssetraModel>>) {}
void AssetraResRefreshListener::onConfigDeleted(const std::vector<std::string>&) {}
