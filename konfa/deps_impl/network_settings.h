// Process-wide addresses of the default network: one base address of the
// configuration service per host environment, and the CA bundle it trusts.
// Initialised from the build settings; internal to the library (tests
// repoint them at a local service). Thread-safe.
#pragma once

#include <string>

#include "konfa/core/konfa_types.h"

namespace konfa {

class NetworkSettings {
 public:
  // 1 test, 2 pre-release, any other value the production address.
  static std::string BaseUrl(KNHostEnvironment host_environment);
  static void SetBaseUrl(KNHostEnvironment host_environment, std::string base_url);

  // Empty: the system trust store.
  static std::string CaBundlePath();
  static void SetCaBundlePath(std::string path);

  // Back to the values the library was built with.
  static void ResetToBuildValues();
};

}  // namespace konfa
