// The local configuration service on the build's development ports for
// the flat C interface's host programs (their tests carry RESOURCE_LOCK
// konfa_dev_service): it accepts kTestAppId/kTestAppKey and holds the
// resource records r1 (version 1), r2 (version 1, scene 7) and r3
// (version 2, scene 7), each a zip package of one file "a.txt" holding
// "content-<id>", served from its file endpoint. Make it on the test's
// main thread.
#pragma once

#include <memory>
#include <string>

#include "tests/support/config_service.h"
#include "tests/support/temp_dir.h"

namespace assetra::testing {

class CHostService {
 public:
  explicit CHostService(const ka::testing::TempDir& dir);
  CHostService(const CHostService&) = delete;
  CHostService& operator=(const CHostService&) = delete;

  ka::testing::ConfigService& service() { return *service_; }
  // GET requests of the served package so far.
  int PackageGets(const std::string& name) const;

 private:
  std::unique_ptr<ka::testing::ConfigService> service_;
};

}  // namespace assetra::testing
