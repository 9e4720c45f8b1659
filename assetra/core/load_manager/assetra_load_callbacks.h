// The host's callbacks of single and batch loads, shared by the loaders
// and the exported instance. Plain function types: each is called on the
// thread that delivers it, and an empty one is never called.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class AssetraError;
class AssetraModel;

// The overall fraction of one load, 0 to 1.
using AssetraLoadProgressCallback = std::function<void(float progress)>;
// The result of one single load: success exactly when the error is empty.
// The model is the usable local copy (the record, for a configuration
// fetch) and may be empty even on success.
using AssetraLoadCompletionCallback = std::function<void(
    bool success, std::shared_ptr<AssetraError> error, std::shared_ptr<AssetraModel> model)>;

// completed: the resources done so far; total: the distinct resources of
// the batch; progress: the batch's share done, floored to hundredths.
using AssetraBatchLoadProgressCallback =
    std::function<void(uint32_t completed, uint32_t total, float progress)>;
// success exactly when the errors map is empty.
using AssetraBatchLoadCompletionCallback =
    std::function<void(bool success, std::map<std::string, std::shared_ptr<AssetraError>> errors,
                       std::map<std::string, std::shared_ptr<AssetraModel>> models)>;
