// Builds the three kinds of pull (full, scene, keys) from one snapshot of
// the client's settings: the properties, the experiment rules of system
// 10013, the task checksum over the cached items and the pull sign.
// Stateless; called on the thread that asks for the pull. Never logs the
// application key or the sign input.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "konfa/core/internal/data/data_manager.h"
#include "konfa/core/internal/konfa_setting.h"
#include "konfa/core/internal/net/konfa_request.h"

namespace konfa {

using StringMap = std::map<std::string, std::string>;

std::unique_ptr<KonfaRequestForFull> CreateFullRequest(
    const KonfaSetting& setting, int32_t trigger, StringMap params,
    std::weak_ptr<IRequestFullResultListener> listener, DataManager* data_manager);
std::unique_ptr<KonfaRequestForBatch> CreateBatchRequest(
    const KonfaSetting& setting, const std::vector<int64_t>& scene_ids, StringMap params,
    std::weak_ptr<IRequestBatchResultListener> listener, DataManager* data_manager);
std::unique_ptr<KonfaRequestForSingle> CreateRequestByKeys(
    const KonfaSetting& setting, const std::vector<std::string>& keys, StringMap params,
    std::weak_ptr<IRequestSingleResultListener> listener, DataManager* data_manager);

// Fills the pull message from the settings, computes the task checksum
// (over `data_manager`'s cache, when given) and signs it. `scene_ids` is
// given for scene pulls only.
void FillRequestFromSetting(KonfaRequest& request, const KonfaSetting& setting,
                            int32_t pull_type, DataManager* data_manager,
                            const std::vector<int64_t>* scene_ids = nullptr);

// MD5 hex of systemID$appID$pullType$env$timestamp$guid$<sign word><app key>.
std::string GeneratePullSign(const KonfaPullRequest& request, const std::string& app_key);

// The sum of the items' hit sub-task ids (each read as a leading base-10
// number that fits 32 bits, else skipped), wrapping at 32 bits; empty when
// the sum is below 1.
std::string ComputeTaskChecksum(const std::vector<std::shared_ptr<const KonfaData>>& items);

}  // namespace konfa
