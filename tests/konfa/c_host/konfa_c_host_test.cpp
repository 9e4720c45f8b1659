// Runs the C host of the flat interface (a C program linking the shared
// library) against the local service on the build's development
// addresses. In the AddressSanitizer build the host is instrumented too:
// a leak or an invalid access ends it with a failure.
#include <gtest/gtest.h>

#include "tests/support/dev_config_service.h"
#include "tests/support/process.h"

namespace {

TEST(KonfaCHostTest, ACHostRunsInitPullsReadsListenersAndDestroyCleanly) {
  ka::testing::TempDir dir;
  const auto service = ka::testing::StartDevConfigService(dir);

  const ka::testing::CommandResult host = ka::testing::RunProgram(
      {KA_C_HOST_PATH, dir.Join("store"), ka::testing::kTestAppId, ka::testing::kTestAppKey});
  EXPECT_EQ(host.exit_code, 0) << host.output;
  EXPECT_EQ(host.output,
            "version 0.3.0\n"
            "init ok, log lines yes\n"
            "full pull: added 3, deleted 1, business updates 1\n"
            "read limit.count = 42\n"
            "all items 3\n"
            "scene and key pulls: changed yes\n"
            "removed listener is not called\n"
            "switched user\n"
            "ok\n");
  EXPECT_EQ(service->Requests().size(), 4u);
}

}  // namespace
