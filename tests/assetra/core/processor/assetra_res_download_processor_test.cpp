// The download step over HTTPS from the local service's file endpoint with
// the default downloader, real packages and lock files under a temporary
// root, a second process sharing that root, and scripted downloaders for
// answers no server gives.
#include "assetra/core/processor/assetra_res_download_processor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "assetra/core/download/assetra_file_downloader.h"
#include "assetra/core/load_manager/assetra_batch_load_context.h"
#include "assetra/core/load_manager/assetra_res_load_task.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_error.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "assetra/core/processor/assetra_try_res_download_processor.h"
#include "assetra/core/util/assetra_util.h"
#include "platform/process_id.h"
#include "tests/assetra/core/processor/processor_fixture.h"
#include "tests/support/assetra_mocks.h"
#include "tests/support/child_process.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using assetra::testing::EntriesContaining;
using assetra::testing::kMultiProcess;
using assetra::testing::kPromptly;
using assetra::testing::PackageFiles;
using assetra::testing::StepEnvironment;
using assetra::testing::StepRecorder;
using ka::testing::ReadFile;
using ka::testing::WriteFile;

const PackageFiles kFiles = {{"a.txt", "alpha\n"}, {"dir/b.bin", std::string(300000, 'b')}};
constexpr char kStale[] = "an older, broken package";
constexpr char kNoResponse[] = "发送网络请求失败！请检查网络连接，或是否声明网络请求权限！";

std::string Target(StepEnvironment& env, const std::string& id, const char* extension = "zip") {
  return env.appRoot() + "/" + id + "_1." + extension;
}

// Runs the step as the chain would (async on) and waits for its end.
void RunStep(const std::shared_ptr<AssetraProcessorParam>& param, StepRecorder* outcome) {
  auto step = std::make_shared<AssetraResDownloadProcessor>();
  step->processWithParam(param, 1, outcome->progressBlock(), outcome->completionBlock());
  ASSERT_TRUE(outcome->waitCompleted(kPromptly));
}

// Stage 5, stage 6 values in order, then stage 7 only after a failure.
void ExpectTransferProgress(const std::vector<float>& progress, bool failed) {
  ASSERT_FALSE(progress.empty());
  EXPECT_FLOAT_EQ(progress.front(), 0.5f);
  for (size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i], progress[i - 1]);
    EXPECT_LE(progress[i], 0.8f);
  }
  if (failed) {
    EXPECT_FLOAT_EQ(progress.back(), 0.8f);
  }
}

int HttpErrorLines(StepEnvironment& env) {
  int lines = 0;
  for (const auto& line : env.log().Lines()) {
    if (line.level == 4 && line.message.rfind("全量文件下载HTTP错误", 0) == 0) ++lines;
  }
  return lines;
}

TEST(AssetraResDownloadProcessorTest, TakesValidPackagesDownloadsTheRestAndNeverInstallsAFailure) {
  StepEnvironment env(kMultiProcess);
  enum class Present { kNothing, kPackage, kStale };
  const struct {
    const char* name;
    Present present;
    bool encrypted;
    std::string served;  // the name the address asks for
    std::string fault;
    int gets;
    std::string error;  // "<code> <description>"; "" for success
  } cases[] = {
      {"a valid package present", Present::kPackage, false, "", "", 0, ""},
      {"a stale package", Present::kStale, false, "", "", 1, ""},
      {"an encrypted record's package matching only md5", Present::kStale, true, "", "", 1, ""},
      {"an encrypted record's package matching secretMd5", Present::kPackage, true, "", "", 0, ""},
      {"404", Present::kNothing, false, "absent.zip", "", 1,
       "2001 全量文件下载HTTP错误, 错误码:404, Download Response.status = 404, response.reason = "
       "Not Found"},
      {"a truncated body", Present::kStale, false, "", "truncate", 1,
       std::string("2001 全量文件下载HTTP错误, 错误码:-1, ") + kNoResponse},
      {"a reset connection", Present::kStale, false, "", "reset", 1,
       std::string("2001 全量文件下载HTTP错误, 错误码:-1, ") + kNoResponse},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "r" + std::to_string(index++);
    auto config = env.ServedRecord(id, 1, kFiles);
    const std::string served = c.served.empty() ? id + ".zip" : c.served;
    config->downloadUrl = env.Url(served, c.fault);
    if (c.encrypted) {
      config->isEncrypted = 1;
      config->secretMd5 = config->md5;
      config->md5 = AssetraUtil::md5String(kStale);  // what the stale file matches
    }
    const std::string target = Target(env, id, c.encrypted ? "resc" : "zip");
    if (c.present == Present::kPackage) WriteFile(target, env.ServedPackage(id));
    if (c.present == Present::kStale) WriteFile(target, kStale);
    env.log().Clear();

    auto param = env.Param(config);
    StepRecorder outcome;
    RunStep(param, &outcome);
    EXPECT_EQ(outcome.count(), 1u);
    EXPECT_EQ(outcome.errorText(), c.error);
    EXPECT_EQ(outcome.success(), c.error.empty());
    EXPECT_EQ(outcome.param(), param);
    EXPECT_EQ(env.Service().FileGets(served), c.gets);
    EXPECT_EQ(param->loadTask->downloadTask.load(), nullptr);
    if (c.error.empty()) {
      EXPECT_EQ(param->sourceLocalPath, target);
      EXPECT_EQ(ReadFile(target), env.ServedPackage(id));
    } else {
      EXPECT_EQ(param->sourceLocalPath, "");
      // Never installed: what was there stays as it was.
      EXPECT_EQ(fs::exists(target) ? ReadFile(target) : "",
                c.present == Present::kStale ? kStale : "");
    }
    if (c.gets == 0) {
      EXPECT_TRUE(outcome.progress().empty());
    } else {
      ExpectTransferProgress(outcome.progress(), !c.error.empty());
    }
    // One 2001 line, with the status only.
    const bool http = c.error.rfind("2001 ", 0) == 0;
    EXPECT_EQ(HttpErrorLines(env), http ? 1 : 0) << env.log().Text();
    if (http) {
      const std::string status = c.error.substr(5, c.error.find(", ", c.error.find("错误码:")) - 5);
      EXPECT_EQ(assetra::testing::ErrorLines(env.log(), status), 1) << env.log().Text();
    }
  }
  ASSERT_TRUE(ka::testing::WaitForNetworkIdle());
  EXPECT_EQ(EntriesContaining(env.appRoot(), ".part-"), std::vector<std::string>{});
}

TEST(AssetraResDownloadProcessorTest, ACancelDuringTheBodyLeavesTheTargetAndNoTransferFile) {
  StepEnvironment env(kMultiProcess);
  auto config = env.ServedRecord("r", 1, kFiles);
  config->downloadUrl = env.Url("r.zip", "slow_body");
  const std::string target = Target(env, "r");
  WriteFile(target, kStale);
  auto param = env.Param(config);
  auto step = std::make_shared<AssetraResDownloadProcessor>();
  StepRecorder outcome;
  step->processWithParam(param, 1, outcome.progressBlock(), outcome.completionBlock());
  // Stage 5, then the first piece of the body.
  ASSERT_TRUE(outcome.waitProgress(2, kPromptly));
  const std::shared_ptr<VANTDownloadTaskProtocol> handle = param->loadTask->downloadTask.load();
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(handle->cancel());
  ASSERT_TRUE(outcome.waitCompleted(kPromptly));
  EXPECT_EQ(outcome.errorText(), "2002 全量文件下载其他传输错误, cancel download");
  EXPECT_FLOAT_EQ(outcome.progress().back(), 0.8f);
  EXPECT_EQ(param->loadTask->downloadTask.load(), nullptr);
  // The cancelled transfer's thread may still write: only into its own file.
  ASSERT_TRUE(ka::testing::WaitForNetworkIdle());
  EXPECT_EQ(ReadFile(target), kStale);
  EXPECT_EQ(EntriesContaining(env.appRoot(), ".part-"), std::vector<std::string>{});
  EXPECT_EQ(HttpErrorLines(env), 0);
}

// A host downloader whose answer the test writes.
class ScriptedDownload : public VANTDownloadProtocol {
 public:
  using Answer = std::function<std::shared_ptr<VANTDownloadTaskProtocol>(
      const std::string& path, const VANTDownloadCompletion& completion)>;
  explicit ScriptedDownload(Answer answer) : answer_(std::move(answer)) {}
  VANTNetworkStatus networkStatus() override { return VANTNetworkStatusUnknown; }
  std::shared_ptr<VANTDownloadTaskProtocol> downloadWithUrl(
      const std::string&, const std::string& path, VANTDownloadPriority, VANTDownloadProgress,
      VANTDownloadCompletion completion) override {
    path_ = path;
    return answer_(path, completion);
  }
  std::string path() const { return path_; }

 private:
  const Answer answer_;
  std::string path_;  // written and read on the test's thread
};

TEST(AssetraResDownloadProcessorTest, DownloaderAnswersBecomeStepErrors) {
  const auto finishedHandle =
      std::make_shared<testing::NiceMock<assetra::testing::MockDownloadTask>>();
  const struct {
    const char* name;
    bool injected;
    ScriptedDownload::Answer answer;
    std::string error;  // a prefix of "<code> <description>"; "" for success
  } cases[] = {
      {"a refusal thrown inside downloadWithUrl", true,
       [](const std::string&,
          const VANTDownloadCompletion&) -> std::shared_ptr<VANTDownloadTaskProtocol> {
         throw std::runtime_error("refused by the host");
       },
       "2001 全量文件下载HTTP错误, 错误码:10002, refused by the host"},
      {"no handle and no completion", true,
       [](const std::string&, const VANTDownloadCompletion&) { return nullptr; },
       "2001 全量文件下载HTTP错误, 错误码:10002, 外部配置错误：未注入VANTDownloadProtocol"},
      {"no downloader injected", false, nullptr,
       "2001 全量文件下载HTTP错误, 错误码:10002, 外部配置错误：未注入VANTDownloadProtocol"},
      {"a status without an error object", true,
       [](const std::string&, const VANTDownloadCompletion& completion) {
         completion(503, nullptr);
         return nullptr;
       },
       "2001 全量文件下载HTTP错误, 错误码:503, "},
      {"success without a file", true,
       [](const std::string&, const VANTDownloadCompletion& completion) {
         completion(200, nullptr);
         return nullptr;
       },
       "2002 全量文件下载其他传输错误, cannot move the download onto "},
      {"success into its own file", true,
       [&](const std::string& path, const VANTDownloadCompletion& completion) {
         WriteFile(path, "package bytes");
         completion(200, nullptr);
         return finishedHandle;
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scripted = c.answer ? std::make_shared<ScriptedDownload>(c.answer) : nullptr;
    StepEnvironment env(false,
                        [&](AssetraParam& param) { param.depends.downloadProtocol = scripted; });
    auto param = env.Param(assetra::testing::TestConfigRecord("r", 1));
    const std::string target = Target(env, "r");
    StepRecorder outcome;
    RunStep(param, &outcome);
    EXPECT_EQ(outcome.count(), 1u);
    EXPECT_EQ(outcome.errorText().substr(0, c.error.size()), c.error) << outcome.errorText();
    if (c.error.empty()) {
      EXPECT_TRUE(outcome.success());
      EXPECT_EQ(ReadFile(target), "package bytes");
      // The transfer got a name of its own beside the target.
      const std::string prefix =
          target + ".part-" + std::to_string(platform::CurrentProcessId()) + "-";
      const std::string path = scripted->path();
      EXPECT_EQ(path.substr(0, prefix.size()), prefix);
      EXPECT_TRUE(path.size() > prefix.size() &&
                  AssetraUtil::isPureNumWithString(path.substr(prefix.size())))
          << path;
      EXPECT_EQ(outcome.progress(), (std::vector<float>{0.5f}));
    } else {
      EXPECT_FALSE(outcome.success());
      EXPECT_FALSE(fs::exists(target));
      EXPECT_EQ(outcome.progress(), (std::vector<float>{0.5f, 0.8f}));
    }
    // A transfer that ended inside downloadWithUrl leaves no handle behind.
    EXPECT_EQ(param->loadTask->downloadTask.load(), nullptr);
    EXPECT_EQ(EntriesContaining(env.appRoot(), ".part-"), std::vector<std::string>{});
  }
}

TEST(AssetraResDownloadProcessorTest, TheGateHoldsTheStartUntilItOpens) {
  StepEnvironment env;
  auto gate = std::make_shared<AssetraBatchLoadContext>();
  gate->addWaitTasksWithResIds({"r", "gone", "other"});
  auto param = env.Param(env.ServedRecord("r", 1, kFiles));
  param->batchLoadContext = gate;
  auto step = std::make_shared<AssetraResDownloadProcessor>();
  StepRecorder outcome;
  step->processWithParam(param, 1, outcome.progressBlock(), outcome.completionBlock());
  // Registered, not started: stage 5 only, nothing queued.
  EXPECT_EQ(outcome.progress(), (std::vector<float>{0.5f}));
  EXPECT_EQ(outcome.count(), 0u);
  const auto downloader = AssetraFileDownloader::sharedInstance();
  EXPECT_EQ(downloader->runningCount() + downloader->pendingCount(), 0u);

  // A step released before its turn starts nothing when the gate opens.
  auto goneParam = env.Param(env.ServedRecord("gone", 1, kFiles));
  goneParam->batchLoadContext = gate;
  StepRecorder goneOutcome;
  std::make_shared<AssetraResDownloadProcessor>()->processWithParam(
      goneParam, 1, goneOutcome.progressBlock(), goneOutcome.completionBlock());

  gate->removeWaitTaskWithResId("other");
  ASSERT_TRUE(outcome.waitCompleted(kPromptly));
  EXPECT_TRUE(outcome.success()) << outcome.errorText();
  EXPECT_EQ(env.Service().FileGets("r.zip"), 1);
  EXPECT_EQ(env.Service().FileGets("gone.zip"), 0);
  EXPECT_EQ(goneOutcome.count(), 0u);
}

TEST(AssetraResDownloadProcessorTest, AStartThatThrowsInsideTheGateFailsItsStep) {
  auto storage = std::make_shared<testing::NiceMock<assetra::testing::MockDownloadStorage>>();
  ON_CALL(*storage, downloadFilePath)
      .WillByDefault(testing::Throw(std::runtime_error("storage refused")));
  StepEnvironment env(
      false, [&](AssetraParam& param) { param.depends.downloadStorageProtocol = storage; });
  auto gate = std::make_shared<AssetraBatchLoadContext>();
  gate->addWaitTasksWithResIds({"r"});
  auto param = env.Param(assetra::testing::TestConfigRecord("r", 1));
  param->batchLoadContext = gate;
  // Examined instead of the target, so the start is the first to ask for it.
  param->sourceLocalPath = env.local().base() + "/absent.zip";
  StepRecorder outcome;
  std::make_shared<AssetraResDownloadProcessor>()->processWithParam(
      param, 1, outcome.progressBlock(), outcome.completionBlock());
  // The gate opened at the registration, on this thread.
  EXPECT_EQ(outcome.count(), 1u);
  EXPECT_EQ(outcome.errorText(), "2002 全量文件下载其他传输错误, storage refused");
  EXPECT_EQ(outcome.progress(), (std::vector<float>{0.5f, 0.8f}));
}

TEST(AssetraResDownloadProcessorTest, AnEmptyTargetFailsAtOnceWithoutALock) {
  const struct {
    const char* name;
    std::string id;
    bool storageAnswersEmpty;
  } cases[] = {
      {"an id the built-in layout refuses", "../escape", false},
      {"an injected storage answering empty", "r", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto storage = std::make_shared<testing::NiceMock<assetra::testing::MockDownloadStorage>>();
    StepEnvironment env(kMultiProcess, [&](AssetraParam& param) {
      if (c.storageAnswersEmpty) param.depends.downloadStorageProtocol = storage;
    });
    auto param = env.Param(assetra::testing::TestConfigRecord(c.id, 1));
    StepRecorder outcome;
    RunStep(param, &outcome);
    EXPECT_EQ(outcome.errorText(), "2002 全量文件下载其他传输错误, no download path");
    EXPECT_EQ(outcome.progress(), (std::vector<float>{0.8f}));
    // A package path given, but still no target to download to.
    param->sourceLocalPath = env.local().base() + "/absent.zip";
    StepRecorder again;
    RunStep(param, &again);
    EXPECT_EQ(again.errorText(), "2002 全量文件下载其他传输错误, no download path");
    EXPECT_EQ(again.progress(), (std::vector<float>{0.5f, 0.8f}));
    EXPECT_FALSE(fs::exists(".lock"));
    EXPECT_EQ(EntriesContaining(env.appRoot(), ".lock"), std::vector<std::string>{});
  }
}

TEST(AssetraResDownloadProcessorTest, TwoProcessesLoadingOneResourceShareOneDownload) {
  StepEnvironment env(kMultiProcess);
  auto config = env.ServedRecord("r", 1, kFiles);
  // Long enough for the second process to meet the first's lock.
  config->downloadUrl = env.Url("r.zip", "slow_body");
  const std::string record = env.local().base() + "/record.json";
  WriteFile(record, config->toJsonString());
  ka::testing::ChildProcess first({ka::testing::HelperPath("processor_step_helper"), "--mode",
                                   "subchain", "--resources", env.local().param()->resourceRootPath,
                                   "--kv", env.local().base() + "/kv_first", "--record", record,
                                   "--multi"});
  ASSERT_TRUE(first.WaitForLine("READY"));
  ASSERT_TRUE(env.Service().WaitForRecords(1));

  auto param = env.Param(config);
  StepRecorder outcome;
  auto second = std::make_shared<AssetraTryResDownloadProcessor>();
  second->processWithParam(param, 1, outcome.progressBlock(), outcome.completionBlock());
  ASSERT_TRUE(outcome.waitCompleted(std::chrono::seconds(60)));
  EXPECT_TRUE(outcome.success()) << outcome.errorText();
  std::string line;
  ASSERT_TRUE(first.ReadLine(&line, 60000));
  EXPECT_EQ(line, "RESULT ok");
  EXPECT_EQ(first.Wait(), 0);

  EXPECT_EQ(env.Service().FileGets("r.zip"), 1);
  // The second found the first's package and its unpacked folder.
  EXPECT_EQ(outcome.progress(), (std::vector<float>{0.8f, 0.9f, 0.95f, 1.0f}));
  EXPECT_EQ(param->sourceLocalPath, Target(env, "r"));
  EXPECT_EQ(param->localPath, env.appRoot() + "/r_1");
  EXPECT_EQ(assetra::testing::FilesBelow(param->localPath),
            (std::vector<std::string>{"a.txt", "dir/b.bin"}));
}

}  // namespace
