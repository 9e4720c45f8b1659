// CreateKonfa: makes the configuration client core behind IKonfa from the
// host's configuration and its collaborators (all three injector members
// filled). The core is not initialised yet: call Init.
#pragma once

#include <memory>

#include "konfa/core/konfa_interfaces.h"
#include "platform/export.h"

namespace konfa {

// A system id of 0 becomes 10001.
KA_EXPORT std::shared_ptr<IKonfa> CreateKonfa(KonfaConfig config, DependencyInjector injector);

}  // namespace konfa
