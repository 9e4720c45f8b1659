// The wrapper an instance puts around a host's completion of a
// configuration fetch: a failure reaches the host as the error alone.
// Holds only the host's callback, never the instance, so a fetch that
// ends after the instance is gone touches nothing of it.
#pragma once

#include "assetra/core/load_manager/assetra_load_callbacks.h"

// (false, error, no model) when an error is set, whatever came with it;
// otherwise (success, no error, model). Empty for an empty completion.
AssetraLoadCompletionCallback assetraFetchCompletion(AssetraLoadCompletionCallback completion);
