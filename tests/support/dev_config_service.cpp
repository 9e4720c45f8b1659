/*
 * Writes the sample configuration to service.json before constructing the service with that path,
 * the fixed ports and a 30000 ms bind retry.
 */
#include "tests/support/dev_config_service.h"

namespace ka::testing {

std::unique_ptr<ConfigService> StartDevConfigService(const TempDir& dir) {
  ConfigServiceOptions options;
  options.config_path = dir.Join("service.json");
  WriteServiceConfig(options.config_path, SampleServiceConfig());
  options.ports = DevServicePorts();
  options.bind_retry_ms = 30000;
  return std::make_unique<ConfigService>(options);
}

}  // namespace ka::testing
