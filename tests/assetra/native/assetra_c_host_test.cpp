// Runs the C host of the resource client's flat interface (a C program
// linking the shared library) against the local service on the build's
// development addresses, with resource packages from its file endpoint.
// In the AddressSanitizer build the host is instrumented too: a leak or an
// invalid access ends it with a failure.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/assetra/core/load_manager/resource_service_fixture.h"
#include "tests/support/config_service.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// The host's own lines, without their "host: ": the library writes lines
// of its own to standard output.
std::string HostLines(const std::string& output) {
  std::istringstream lines(output);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("host: ", 0) == 0) kept += line.substr(6) + "\n";
  }
  return kept;
}

TEST(AssetraCHostTest, ACHostRunsEveryOperationAndFreesWhatItGets) {
  ka::testing::TempDir dir;
  assetra::testing::ResourceService resources(ka::testing::DevServicePorts());
  resources.Publish({resources.Package("r1", 1, "content-r1"),
                     resources.Package("r2", 1, "content-r2"),
                     resources.Package("r3", 2, "content-r3")},
                    {{"r2", {7}}, {"r3", {7}}});

  const ka::testing::CommandResult host = ka::testing::RunProgram(
      {KA_ASSETRA_C_HOST_PATH, dir.Join("kv"), dir.Join("res"), assetra::testing::kResourceAppId,
       assetra::testing::kResourceAppKey});
  EXPECT_EQ(host.exit_code, 0) << host.output;
  EXPECT_EQ(HostLines(host.output),
            "before init: no handle\n"
            "init ok\n"
            "two handles, one instance: one pull-all event\n"
            "first load: r1 version 1, a.txt installed, progress to 1\n"
            "local answer: progress 1 once, result 1\n"
            "lookups: r1 version 1, unknown 90001, fetched r2, 3 records, status 0 1 5, "
            "files valid 1 0, cancel 0\n"
            "batch by ids: r1 r2; empty batch: one completion, no progress\n"
            "scene 7: r2 r3\n"
            "configuration updates: r1; fetch r2\n"
            "empty id: 1009 and a 90002 model before the call returned\n"
            "a progress block without a function is skipped; realtime and preload loads\n"
            "delegate: r3 below 100 refused\n"
            "empty env: 90000 ois nullptr, status 7, no block called\n"
            "after both releases: the same instance, one more pull-all event\n"
            "deletes: r2, then all\n"
            "events: first loaded 3, refreshed 0, pull-all 2\n"
            "ok\n");
  // Each package was downloaded once: later loads found it installed.
  for (const char* package : {"r1_1.zip", "r2_1.zip", "r3_2.zip"}) {
    EXPECT_EQ(resources.service().FileGets(package), 1) << package;
  }
}

}  // namespace
