// An independent host of the resource client's flat interface: python3's
// ctypes loads the plain shared library and runs init, a handle, one load
// and a lookup it frees, against the local service on the build's
// development addresses.
#include <gtest/gtest.h>

#include "tests/assetra/core/load_manager/resource_service_fixture.h"
#include "tests/support/config_service.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(AssetraCPythonHostTest, CtypesHostLoadsAndLooksUpOneResource) {
  ka::testing::TempDir dir;
  assetra::testing::ResourceService resources(ka::testing::DevServicePorts());
  resources.Publish({resources.Package("r1", 1, "content-r1")});

  const std::string script = ka::testing::ReadFile(std::string(KA_SOURCE_DIR) +
                                                   "/tests/assetra/native/assetra_c_host.py");
  const ka::testing::CommandResult host = ka::testing::RunPython(
      script, {KA_SHARED_LIBRARY_PATH, dir.Join("kv"), dir.Join("res"),
               assetra::testing::kResourceAppId, assetra::testing::kResourceAppKey});
  EXPECT_EQ(host.exit_code, 0) << host.output;
  // The library writes lines of its own to standard output before it.
  EXPECT_TRUE(host.output.ends_with("\nok\n")) << host.output;
  EXPECT_EQ(resources.service().FileGets("r1_1.zip"), 1);
}

}  // namespace
