// An independent host of the flat interface: python3's ctypes loads the
// plain shared library and runs one init-pull-read-free cycle against the
// local service on the build's development addresses.
#include <gtest/gtest.h>

#include "tests/support/dev_config_service.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(KonfaCPythonHostTest, CtypesHostRunsOneCycle) {
  ka::testing::TempDir dir;
  const auto service = ka::testing::StartDevConfigService(dir);

  const std::string script =
      ka::testing::ReadFile(std::string(KA_SOURCE_DIR) + "/tests/konfa/c_host/konfa_c_host.py");
  const ka::testing::CommandResult host = ka::testing::RunPython(
      script, {KA_SHARED_LIBRARY_PATH, dir.Join("store"), ka::testing::kTestAppId,
               ka::testing::kTestAppKey});
  EXPECT_EQ(host.exit_code, 0) << host.output;
  EXPECT_EQ(host.output, "ok\n");
  ASSERT_EQ(service->Requests().size(), 1u);
  EXPECT_EQ(service->Requests()[0]["pull"]["pullParams"]["customProperties"]["n"].asString(),
            "1.5");
}

}  // namespace
