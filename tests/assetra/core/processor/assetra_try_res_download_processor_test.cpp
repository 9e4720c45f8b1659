// The try-download step inside an outer chain, as the load recipe runs it:
// the nested download, checks and unzip over HTTPS from the local
// service's file endpoint, on the real operation queues or inline.
#include "assetra/core/processor/assetra_try_res_download_processor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/local/assetra_local_res_manager.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/processor/assetra_processor_chain.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "assetra/core/processor/assetra_res_update_processor.h"
#include "assetra/core/util/assetra_multi_process_file_operate_synchronizer.h"
#include "tests/assetra/core/processor/processor_fixture.h"

namespace {

using assetra::testing::FilesBelow;
using assetra::testing::kPromptly;
using assetra::testing::PackageFiles;
using assetra::testing::StepEnvironment;
using assetra::testing::StepRecorder;
using ka::testing::WriteFile;

// Incompressible, so that the transfer reports some progress.
std::string RandomBytes(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

const PackageFiles kFiles = {{"a.txt", "alpha\n"}, {"dir/b.bin", RandomBytes(1 << 20)}};

// The load recipe's last two steps: try-download, then update.
struct Load {
  std::shared_ptr<AssetraTryResDownloadProcessor> tryDownload =
      std::make_shared<AssetraTryResDownloadProcessor>();
  std::shared_ptr<AssetraProcessorChain> chain = std::make_shared<AssetraProcessorChain>(
      std::vector<std::shared_ptr<AssetraProcessorProtocol>>{
          tryDownload, std::make_shared<AssetraResUpdateProcessor>()});
};

TEST(AssetraTryResDownloadProcessorTest, RunsTheSubChainAndPassesItsProgressOn) {
  StepEnvironment env;
  auto param = env.Param(env.ServedRecord("r", 1, kFiles));
  Load load;
  StepRecorder outcome;
  load.chain->startWithParam(param, 1, outcome.progressBlock(), outcome.completionBlock());
  ASSERT_TRUE(outcome.waitCompleted(kPromptly));
  EXPECT_TRUE(outcome.success()) << outcome.errorText();
  EXPECT_EQ(load.tryDownload->processorChain, nullptr);

  // 0.5, the transfer's 0.5 to 0.8, then check, unzip, inner check, the
  // nested end and the outer end.
  std::vector<float> progress = outcome.progress();
  ASSERT_GE(progress.size(), 6u);
  const std::vector<float> tail(progress.end() - 5, progress.end());
  EXPECT_EQ(tail, (std::vector<float>{0.8f, 0.9f, 0.95f, 1.0f, 1.0f}));
  progress.resize(progress.size() - 5);
  EXPECT_FLOAT_EQ(progress.front(), 0.5f);
  EXPECT_GT(progress.size(), 2u) << "no transfer progress";
  for (size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i], progress[i - 1]);
    EXPECT_LE(progress[i], 0.8f);
  }
  EXPECT_EQ(param->sourceLocalPath, env.appRoot() + "/r_1.zip");
  EXPECT_EQ(param->localPath, env.appRoot() + "/r_1");
  EXPECT_EQ(FilesBelow(param->localPath), (std::vector<std::string>{"a.txt", "dir/b.bin"}));
  EXPECT_NE(env.manager()->localConfigWithId("r", "", AssetraLoadMode::Update), nullptr);
}

TEST(AssetraTryResDownloadProcessorTest, ADownloadFailureStopsTheSubChainAndTheLoad) {
  StepEnvironment env;
  auto config = env.ServedRecord("r", 1, kFiles);
  config->downloadUrl = env.Url("absent.zip");
  auto param = env.Param(config);
  Load load;
  StepRecorder outcome;
  load.chain->startWithParam(param, 1, outcome.progressBlock(), outcome.completionBlock());
  ASSERT_TRUE(outcome.waitCompleted(kPromptly));
  EXPECT_FALSE(outcome.success());
  EXPECT_EQ(outcome.error()->code(), 2001);
  EXPECT_EQ(load.tryDownload->processorChain, nullptr);
  std::vector<float> progress = outcome.progress();
  ASSERT_GE(progress.size(), 4u);
  EXPECT_FLOAT_EQ(progress.front(), 0.5f);
  EXPECT_EQ(std::vector<float>(progress.end() - 3, progress.end()),
            (std::vector<float>{0.8f, 1.0f, 1.0f}));
  // Neither the unzip nor the update ran.
  EXPECT_EQ(param->localPath, "");
  EXPECT_TRUE(FilesBelow(env.appRoot() + "/r_1").empty());
  EXPECT_EQ(env.manager()->localConfigWithId("r", "", AssetraLoadMode::Update), nullptr);
}

TEST(AssetraTryResDownloadProcessorTest, AnInlineRunEndsInsideStartOnTheCallingThread) {
  StepEnvironment env(assetra::testing::kMultiProcess);
  // A lock file still held by an earlier step shows as a give-up line.
  multi_process_lock_internal::setRetryForTesting(2, std::chrono::milliseconds(10));
  auto config = env.PackageRecord("r", 1, kFiles);
  auto param = env.Param(config);
  // A valid package present: no transfer, so nothing leaves this thread.
  WriteFile(param->downloadFilePath(), env.ServedPackage("r"));
  Load load;
  StepRecorder outcome;
  load.chain->startWithParam(param, 0, outcome.progressBlock(), outcome.completionBlock());
  ASSERT_EQ(outcome.count(), 1u);
  EXPECT_EQ(outcome.thread(), std::this_thread::get_id());
  EXPECT_TRUE(outcome.success()) << outcome.errorText();
  EXPECT_EQ(outcome.progress(), (std::vector<float>{0.8f, 0.9f, 0.95f, 1.0f, 1.0f}));
  EXPECT_EQ(load.tryDownload->processorChain, nullptr);
  EXPECT_EQ(FilesBelow(param->localPath), (std::vector<std::string>{"a.txt", "dir/b.bin"}));
  EXPECT_FALSE(env.log().Contains("break for timeout")) << env.log().Text();
  multi_process_lock_internal::resetRetryForTesting();
}

}  // namespace
