// The update step over a real local resource manager: Tessel test stores,
// real files whose modification times are set with touch and read back
// with stat, and a recording refresh listener.
#include "assetra/core/processor/assetra_res_update_processor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "assetra/core/local/assetra_local_res_manager.h"
#include "assetra/core/local/assetra_res_refresh_listener.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_model.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "tests/assetra/core/instance_calls.h"
#include "tests/assetra/core/processor/processor_fixture.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using assetra::testing::RefreshRecorder;
using assetra::testing::StepEnvironment;
using assetra::testing::StepRecorder;
using ka::testing::WriteFile;

// The "@" prefix makes touch read the value as seconds since the epoch, so no time zone enters
// into it. The assertion ends only this helper, so a failed touch is reported while the calling
// test carries on.
void SetModifyTime(const std::string& path, const std::string& seconds) {
  ASSERT_EQ(ka::testing::RunProgram({"touch", "-d", "@" + seconds, path}).exit_code, 0) << path;
}

// stat's %Y prints whole seconds followed by a newline, which is cut off so that the text can be
// compared directly with the recorded timestamp.
std::string ModifyTime(const std::string& path) {
  const auto stat = ka::testing::RunProgram({"stat", "-c", "%Y", path});
  EXPECT_EQ(stat.exit_code, 0) << path;
  return stat.output.substr(0, stat.output.find('\n'));
}

// Runs one update and checks what is common to every successful run. The completion is counted
// without waiting, so the step has to finish before processWithParam returns. It must also hand
// back the same param object, not a copy, and report no progress.
void RunUpdate(const std::shared_ptr<AssetraProcessorParam>& param, StepRecorder* outcome) {
  AssetraResUpdateProcessor().processWithParam(param, 1, outcome->progressBlock(),
                                               outcome->completionBlock());
  ASSERT_EQ(outcome->count(), 1u);
  EXPECT_TRUE(outcome->success());
  EXPECT_EQ(outcome->error(), nullptr);
  EXPECT_EQ(outcome->param(), param);
  EXPECT_TRUE(outcome->progress().empty());
}

TEST(AssetraResUpdateProcessorTest, RecordsThePathsAndTheTimeOfTheLocalPath) {
  StepEnvironment env;
  const std::string package = env.appRoot() + "/r_1.zip";
  const std::string folder = env.appRoot() + "/r_1";
  WriteFile(package, "package");
  fs::create_directories(folder);
  WriteFile(folder + "/a.txt", "unpacked");
  // The times are set after a.txt is written, because adding an entry to a folder changes the
  // folder's own modification time. The two values differ so that the recorded timestamp shows
  // which path was examined.
  SetModifyTime(package, "1500000000");
  SetModifyTime(folder, "1600000000");
  // The relative path and the time follow localPath when it is set and fall back to
  // sourceLocalPath when it is empty. A path that does not exist is still recorded, with the time
  // "0".
  const struct {
    const char* name;
    std::string sourceLocalPath;
    std::string localPath;
    std::string relative;
    std::string timestamp;
  } cases[] = {
      {"an unzipped package", package, folder, folder, ModifyTime(folder)},
      {"a package not unzipped", package, "", package, ModifyTime(package)},
      {"a local path that cannot be examined", env.appRoot() + "/gone.zip", "",
       env.appRoot() + "/gone.zip", "0"},
  };
  // The expected times come from stat, so this pins one to the literal value and shows that touch
  // took effect.
  EXPECT_EQ(cases[0].timestamp, "1600000000");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = assetra::testing::TestConfigRecord("r", 1);
    // A preset value that must survive, since the step writes configTimestamp and not this field.
    config->timestamp = 1234;
    auto param = env.Param(config);
    param->sourceLocalPath = c.sourceLocalPath;
    param->localPath = c.localPath;
    StepRecorder outcome;
    RunUpdate(param, &outcome);
    EXPECT_EQ(param->configItem, config);
    EXPECT_EQ(config->sourceRelativeLocalPath, c.sourceLocalPath);
    EXPECT_EQ(config->relativeLocalPath, c.relative);
    EXPECT_EQ(config->configTimestamp, c.timestamp);
    EXPECT_EQ(config->timestamp, 1234);
    // Pointer equality: the manager must return this very record. All cases share one environment
    // and the same id and version, so each run also has to replace the record of the case before.
    EXPECT_EQ(env.manager()->localConfigWithId("r", "", AssetraLoadMode::Update), config);
  }
}

TEST(AssetraResUpdateProcessorTest, TaskModeWritesOnlyTheTasksEntry) {
  StepEnvironment env;
  auto config = assetra::testing::TestConfigRecord("r", 1);
  config->taskId = "t1";
  auto param = env.Param(config, AssetraLoadMode::Task, "t1");
  // No package is written at this path. The update still succeeds, as in the case above whose path
  // cannot be examined.
  param->sourceLocalPath = env.appRoot() + "/r_1.zip";
  StepRecorder outcome;
  RunUpdate(param, &outcome);
  EXPECT_EQ(env.manager()->localConfigWithId("r", "t1", AssetraLoadMode::Task), config);
  // A lookup in Update mode must not find the task's record, and the checks below confirm the same
  // in the stores: the task store has text under "t1" while the other store has no keys.
  EXPECT_EQ(env.manager()->localConfigWithId("r", "", AssetraLoadMode::Update), nullptr);
  EXPECT_NE(env.local().stores().Store("app1_app_test_task")->Text("t1"), "");
  EXPECT_EQ(env.local().stores().Store("app1_app_test")->RawKeys(), std::vector<std::string>{});
}

TEST(AssetraResUpdateProcessorTest, ListenersHearTheFirstLoadThenTheRefreshAndTheLineIsExact) {
  StepEnvironment env;
  auto listener = std::make_shared<RefreshRecorder>();
  env.manager()->addResRefreshListener(listener);
  for (int version : {1, 2, 2}) {
    auto param = env.Param(assetra::testing::TestConfigRecord("r", version));
    param->sourceLocalPath = env.appRoot() + "/r_" + std::to_string(version) + ".zip";
    // Cleared in each round, so that the last line read below can only come from this run.
    env.log().Clear();
    StepRecorder outcome;
    RunUpdate(param, &outcome);
    const auto lines = env.log().Lines();
    ASSERT_FALSE(lines.empty());
    const auto& line = lines.back();
    EXPECT_EQ(line.message,
              "res update success : appId=app1_target=app_env=test, configItem:id=r_version=" +
                  std::to_string(version) + "_taskId=");
    EXPECT_EQ(line.level, 2);
    EXPECT_EQ(line.function, "AssetraResUpdateProcessor::processWithParam");
    EXPECT_NE(line.file.find("assetra/core/processor/assetra_res_update_processor"),
              std::string::npos);
  }
  // Three updates give two events: version 1 is the first load, the step from 1 to 2 is a refresh,
  // and the repeated 2 notifies nobody.
  EXPECT_EQ(listener->Events(), "first:r@1 refreshed:r@2");
}

}  // namespace
