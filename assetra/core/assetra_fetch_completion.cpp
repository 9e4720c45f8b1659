/*
 * Moves the host's completion into a forwarding callback that owns it, so the wrapper can outlive
 * its caller and keeps nothing else alive.
 */
#include "assetra/core/assetra_fetch_completion.h"

#include <utility>

AssetraLoadCompletionCallback assetraFetchCompletion(AssetraLoadCompletionCallback completion) {
  if (!completion) return nullptr;
  return [completion = std::move(completion)](bool success, std::shared_ptr<AssetraError> error,
                                               std::shared_ptr<AssetraModel> model) {
    if (error) {
      completion(false, std::move(error), nullptr);
    } else {
      completion(success, nullptr, std::move(model));
    }
  };
}
