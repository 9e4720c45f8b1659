// The local configuration service with the sample configuration on the
// build's fixed development ports, for tests of clients that keep the
// build's own addresses (they carry RESOURCE_LOCK konfa_dev_service).
// Start it on the test's main thread.
#pragma once

#include <memory>

#include "tests/support/config_service.h"
#include "tests/support/temp_dir.h"

namespace ka::testing {

// Writes the configuration file into `dir` and starts the service; a port
// still held by another build's test is tried again for up to 30 s.
std::unique_ptr<ConfigService> StartDevConfigService(const TempDir& dir);

}  // namespace ka::testing
