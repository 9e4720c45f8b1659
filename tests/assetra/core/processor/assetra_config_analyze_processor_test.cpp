// The analysis step over a real local resource manager: installed copies
// are real files in a temporary root, records live in Tessel stores, and
// the minimum version comes from an injected version control.
#include "assetra/core/processor/assetra_config_analyze_processor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assetra/core/local/assetra_local_res_manager.h"
#include "assetra/core/local/assetra_res_refresh_listener.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/processor/assetra_processor_param.h"
#include "tests/assetra/core/instance_calls.h"
#include "tests/assetra/core/local/local_res_fixture.h"
#include "tests/assetra/core/processor/block_recorder.h"
#include "tests/support/assetra_mocks.h"
#include "tests/support/temp_dir.h"

namespace {

using assetra::testing::IsAssetraError;
using assetra::testing::LocalResEnvironment;
using assetra::testing::MockVersionControl;
using assetra::testing::RefreshRecorder;
using assetra::testing::StepParam;
using assetra::testing::StepRecorder;
using assetra::testing::TestConfigRecord;
using ::testing::_;
using ::testing::Return;
using Config = std::shared_ptr<AssetraConfigItem>;

// These two names select the step's own lines from the shared log, so they must equal the function
// names that it logs under.
constexpr char kProcessFunction[] = "AssetraConfigAnalyzeProcessor::processWithParam";
constexpr char kDecisionFunction[] =
    "AssetraConfigAnalyzeProcessor::isResourceNeedDownloadWithParam";
// These texts carry the class prefix already. Decision() relies on that prefix to tell them from
// lines that start with the record's description.
constexpr char kEmpty[] = "AssetraConfigAnalyzeProcessor:配置为空";
constexpr char kInvalid[] = "AssetraConfigAnalyzeProcessor:接口返回数据校验失败";
constexpr char kNoUpdate[] = "AssetraConfigAnalyzeProcessor:资源无更新";
// Marks cases that must complete with a null error. That includes "no update", which is reported
// as unsuccessful but is not an error.
constexpr int kNoError = -1;
// The host accepts no version below this for the id "r_min".
constexpr int kMinVersion = 6;

class AssetraConfigAnalyzeProcessorTest : public ::testing::Test {
 protected:
  AssetraConfigAnalyzeProcessorTest()
      : versionControl_(std::make_shared<::testing::NiceMock<MockVersionControl>>()),
        env_([this](AssetraParam& param) {
          // The environment lets the test adjust the parameters, and this is where the mocked
          // version control gets in before the manager is built from them.
          param.depends.versionControlProtocol = versionControl_;
        }),
        manager_(std::make_shared<AssetraLocalResManager>(env_.param(), env_.appInfo())) {
    // gmock prefers the ON_CALL set last, so the general answer has to come first and the one for
    // "r_min" after it. Swapped, the general rule would hide the specific one.
    ON_CALL(*versionControl_, minVersionWithAppInfo(_, _)).WillByDefault(Return(-1));
    ON_CALL(*versionControl_, minVersionWithAppInfo(_, "r_min")).WillByDefault(Return(kMinVersion));
    manager_->addResRefreshListener(listener_);
  }

  // Real files, stored as the latest record (or under the task id).
  Config Install(const std::string& id, int version, const std::string& taskId = "",
                 bool allowDowngrade = false) {
    // Flag and task id are set on the record before it is handed over, so the manager receives it
    // complete. The task id also picks the mode, with an empty one going to the latest entry and
    // any other to the task's entry.
    Config config = env_.Record(id, version);
    config->allowAssetDowngrade = allowDowngrade;
    config->taskId = taskId;
    // The files are put in place before the record is registered, so the manager is not told about
    // a copy that is not there yet.
    env_.Install(config);
    manager_->updateLocalConfig(config, taskId,
                                taskId.empty() ? AssetraLoadMode::Update : AssetraLoadMode::Task);
    return config;
  }
  std::shared_ptr<AssetraProcessorParam> Param(const std::string& resId, Config remote,
                                               AssetraLoadMode mode = AssetraLoadMode::Lock,
                                               const std::string& taskId = "") {
    auto param = StepParam(env_, manager_, mode, resId, taskId);
    // The fetched record goes in the same slot that the step reads. It may be null, which is how
    // the case without a record is set up.
    param->configItem = std::move(remote);
    return param;
  }
  // Runs the step, which completes inside the call.
  StepRecorder::Completion Analyse(const std::shared_ptr<AssetraProcessorParam>& param,
                                   std::vector<float>* progress = nullptr) {
    // Setting up a case can log too, so the log is emptied here and Warnings() then sees this run
    // alone.
    env_.log().Clear();
    // The step lives on the stack and is gone when this helper returns. That works because
    // completion happens inside the call, and a step that completed later would need a longer
    // life.
    AssetraConfigAnalyzeProcessor step;
    StepRecorder recorder;
    step.processWithParam(param, 1, recorder.progressBlock(), recorder.completionBlock());
    if (progress != nullptr) *progress = recorder.progress();
    return recorder.only();
  }
  // The step's own Warn lines, in order.
  std::vector<std::string> Warnings() const {
    std::vector<std::string> messages;
    for (const auto& line : env_.log().Lines()) {
      const bool ours = line.function == kProcessFunction || line.function == kDecisionFunction;
      // Other components write to the same log, so a line has to match both the function and the
      // level to count.
      if (ours && line.level == 3) messages.push_back(line.message);
    }
    return messages;
  }
  // Gives null when there is no entry. The lookup does not check the files, so the entry of a
  // damaged copy is still returned.
  Config Latest(const std::string& id) {
    return manager_->localConfigWithId(id, "", AssetraLoadMode::Update);
  }

  // Members are built in this order: the version control first, because the environment's callback
  // reads it, then the environment, because the manager is built from its parameters.
  std::shared_ptr<::testing::NiceMock<MockVersionControl>> versionControl_;
  LocalResEnvironment env_;
  std::shared_ptr<AssetraLocalResManager> manager_;
  std::shared_ptr<RefreshRecorder> listener_ = std::make_shared<RefreshRecorder>();
};

// The first decision line and the ones after it.
std::vector<std::string> Decision(const std::string& id, const std::string& local, int remote,
                                  std::vector<std::string> then) {
  // Mirrors the record's own description with an empty task id, so it fits fetched records that
  // carry none.
  const std::string description = "id=" + id + "_version=" + std::to_string(remote) + "_taskId=";
  std::vector<std::string> lines = {description + " 本地版本：" + local + ", 远程版本：" +
                                    std::to_string(remote)};
  for (std::string& line : then) {
    // Lines with the class prefix are taken as they are, and the rest get the description in
    // front. For "r_up" at version 5, the upgrade text becomes "id=r_up_version=5_taskId= "
    // followed by that text.
    lines.push_back(line.rfind("AssetraConfigAnalyzeProcessor:", 0) == 0 ? line
                                                                         : description + " " + line);
  }
  return lines;
}

// All the cases run against one manager, so installed state carries over from case to case. Ids
// are kept distinct for that reason. "r_min" can appear twice because neither of its cases
// installs anything.
TEST_F(AssetraConfigAnalyzeProcessorTest, DecidesForEachLocalAndFetchedState) {
  const std::string kUpgrade = "本地无配置，或远程版本更高 => 可升级";
  // Success means that a download should follow. Failure without an error means that the installed
  // copy is good enough, and failure with 1004 or 1005 means that the fetched record was missing
  // or refused.
  struct Case {
    const char* name;
    std::string resId;
    std::function<void()> local;                 // the installed state
    std::function<Config()> remote;              // the fetched record
    AssetraLoadMode mode;
    std::string taskId;
    bool success;
    int errorCode;
    std::vector<std::string> warnings;
    std::function<void()> after;  // further checks
  };
  // Returns a factory instead of a record, so each record is made when its case runs. The lambda
  // captures by value because the arguments are gone by then.
  const auto remote = [](const std::string& id, int version,
                         std::function<void(AssetraConfigItem&)> change = nullptr) {
    return [=] {
      Config config = TestConfigRecord(id, version);
      if (change) change(*config);
      return config;
    };
  };
  const std::vector<Case> cases = {
      {"no local copy", "r_none", nullptr, remote("r_none", 5), AssetraLoadMode::Lock, "", true,
       kNoError, Decision("r_none", "none", 5, {kUpgrade}), nullptr},
      {"3 to 5", "r_up", [&] { Install("r_up", 3); }, remote("r_up", 5), AssetraLoadMode::Update,
       "", true, kNoError, Decision("r_up", "3", 5, {kUpgrade}), nullptr},
      {"5 to 5", "r_same", [&] { Install("r_same", 5); }, remote("r_same", 5),
       AssetraLoadMode::Lock, "", false, kNoError, Decision("r_same", "5", 5, {kNoUpdate}),
       nullptr},
      {"5 to 3, no downgrade", "r_down", [&] { Install("r_down", 5); }, remote("r_down", 3),
       AssetraLoadMode::Lock, "", false, kNoError,
       Decision("r_down", "5", 3,
                {"local version 5 is higher, allowAssetDowngrade=false", kNoUpdate}),
       nullptr},
      // The installed record's flag counts, not the fetched one's.
      {"5 to 3, downgrade allowed", "r_down_ok", [&] { Install("r_down_ok", 5, "", true); },
       remote("r_down_ok", 3, [](AssetraConfigItem& c) { c.allowAssetDowngrade = false; }),
       AssetraLoadMode::Preload, "", true, kNoError,
       Decision("r_down_ok", "5", 3, {"local version 5 is higher, allowAssetDowngrade=true"}),
       nullptr},
      {"no record", "r_empty", nullptr, [] { return Config(); }, AssetraLoadMode::Lock, "", false,
       1004, {kEmpty}, nullptr},
      // Refused before any local lookup: the damaged copy is not touched.
      {"empty MD5", "r_md5",
       [&] {
         Install("r_md5", 5);
         // The damage is a tripwire. Checking the files would drop the entry, as the "r_damaged"
         // case shows, so an entry that is still there afterwards means that the step refused the
         // record first.
         ka::testing::WriteFile(Latest("r_md5")->getLocalPath() + "/a.txt", "damaged");
       },
       remote("r_md5", 5, [](AssetraConfigItem& c) { c.md5.clear(); }), AssetraLoadMode::Lock,
       "", false, 1005, {kInvalid}, [&] { EXPECT_NE(Latest("r_md5"), nullptr); }},
      {"empty address", "r_url", nullptr,
       remote("r_url", 5, [](AssetraConfigItem& c) { c.downloadUrl.clear(); }),
       AssetraLoadMode::Lock, "", false, 1005, {kInvalid}, nullptr},
      {"application above the range", "r_app", nullptr,
       remote("r_app", 5, [](AssetraConfigItem& c) { c.appMaxVer = "1.9.9"; }),
       AssetraLoadMode::Lock, "", false, 1005, {kInvalid}, nullptr},
      {"below the host's minimum", "r_min", nullptr, remote("r_min", kMinVersion - 1),
       AssetraLoadMode::Lock, "", false, 1005, {kInvalid}, nullptr},
      {"at the host's minimum", "r_min", nullptr, remote("r_min", kMinVersion),
       AssetraLoadMode::Lock, "", true, kNoError, Decision("r_min", "none", kMinVersion, {kUpgrade}),
       nullptr},
      // It would be installed under another resource's paths.
      {"another resource's record", "r_self", nullptr, remote("r_other", 5),
       AssetraLoadMode::Lock, "", false, 1005, {kInvalid}, nullptr},
      {"forceUpdate unlocks", "r_force",
       [&] {
         Install("r_force", 5);
         // Taking the resource in Lock mode ties it to version 5. Installing 6 afterwards sets up
         // the state that forceUpdate has to release.
         ASSERT_NE(manager_->localResWithId("r_force", "", AssetraLoadMode::Lock, true), nullptr);
         Install("r_force", 6);
       },
       remote("r_force", 6, [](AssetraConfigItem& c) { c.forceUpdate = 1; }),
       AssetraLoadMode::Lock, "", false, kNoError, Decision("r_force", "6", 6, {kNoUpdate}),
       [&] {
         // Asks in Lock mode, because the latest entry would be 6 whether or not the lock had been
         // released.
         const Config inUse = manager_->localConfigWithId("r_force", "", AssetraLoadMode::Lock);
         ASSERT_NE(inUse, nullptr);
         EXPECT_EQ(inUse->version, 6) << "the lock on 5 is gone";
       }},
      {"Task mode reads the task entry", "r_task",
       [&] {
         // The latest entry is 3 and the task's entry is 5, against a fetched 5. Reading the wrong
         // one would give an upgrade instead of "no update".
         Install("r_task", 3);
         Install("r_task", 5, "t1");
       },
       remote("r_task", 5), AssetraLoadMode::Task, "t1", false, kNoError,
       Decision("r_task", "5", 5, {kNoUpdate}), nullptr},
      {"Task mode without a task entry", "r_task2", [&] { Install("r_task2", 5); },
       remote("r_task2", 5), AssetraLoadMode::Task, "t2", true, kNoError,
       Decision("r_task2", "none", 5, {kUpgrade}), nullptr},
      {"damaged files count as absent", "r_damaged",
       [&] {
         Install("r_damaged", 5);
         // The damaged file no longer matches the record, so the step must see no local copy and
         // ask for a download of the same version.
         ka::testing::WriteFile(Latest("r_damaged")->getLocalPath() + "/a.txt", "damaged");
       },
       remote("r_damaged", 5), AssetraLoadMode::Lock, "", true, kNoError,
       Decision("r_damaged", "none", 5, {kUpgrade}),
       [&] { EXPECT_EQ(Latest("r_damaged"), nullptr) << "the damaged copy's entry went"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The installed state has to exist before the step runs, and the further checks come last
    // because they query the manager about what the step left behind.
    if (c.local) c.local();
    std::vector<float> progress;
    const auto param = Param(c.resId, c.remote(), c.mode, c.taskId);
    const StepRecorder::Completion done = Analyse(param, &progress);
    EXPECT_EQ(done.success, c.success);
    // The same parameter object is handed on, in failures as well, so whoever receives it can rely
    // on the identity.
    EXPECT_EQ(done.param, param);
    if (c.errorCode == kNoError) {
      EXPECT_EQ(done.error, nullptr);
    } else {
      EXPECT_TRUE(IsAssetraError(done.error, c.errorCode,
                                 c.errorCode == 1004 ? "接口返回数据为空" : "接口返回数据校验失败"));
    }
    // One report of 0.1 is expected whatever the outcome, the value that the base class gives for
    // stage 1.
    EXPECT_EQ(progress, std::vector<float>{0.1f});
    // Compares the whole list, so a warning that is extra, missing or out of order fails the case.
    EXPECT_EQ(Warnings(), c.warnings);
    if (c.after) c.after();
  }
}

// When both versions are equal nothing is downloaded, but some fields of the fetched record still
// have to reach the installed one. This test looks at those side effects and leaves the completion
// result aside.
TEST_F(AssetraConfigAnalyzeProcessorTest, SameVersionRefreshStoresAMergedCopy) {
  struct Case {
    const char* name;
    std::function<void(AssetraConfigItem&)> change;
    bool refreshed;
  };
  // Four fields are carried over: fileExtra, the two application limits and close. The last two
  // rows expect no refresh, one because its change is in another field and one because nothing
  // changed.
  const Case cases[] = {
      {"fileExtra", [](AssetraConfigItem& c) { c.fileExtra = "extra-2"; }, true},
      {"app_min_ver", [](AssetraConfigItem& c) { c.appMinVer = "1.5.0"; }, true},
      {"app_max_ver", [](AssetraConfigItem& c) { c.appMaxVer = "8.0.0"; }, true},
      {"close", [](AssetraConfigItem& c) { c.close = 1; }, true},
      {"a field that is not merged", [](AssetraConfigItem& c) { c.cdnId = "cdn-2"; }, false},
      {"nothing", nullptr, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new id for each case starts the listener's counts at zero and keeps the stored records
    // apart.
    const std::string id = "r_merge" + std::to_string(index++);
    Config installed = env_.Record(id, 5);
    installed->fileExtra = "extra-1";
    installed->appMinVer = "1.0.0";
    installed->appMaxVer = "9.0.0";
    env_.Install(installed);
    manager_->updateLocalConfig(installed, "", AssetraLoadMode::Update);
    // Holding the old record serves two checks: whether a new object replaced it, and whether the
    // old one was left unmodified.
    const Config before = Latest(id);
    const std::string storedBefore = env_.stores().Store(env_.appInfo()->identifier())->Text(id);

    Config fetched = TestConfigRecord(id, 5);
    // The fetched record starts with the installed values of three merged fields, so the case's
    // own change is the one difference that can cause a refresh.
    fetched->fileExtra = installed->fileExtra;
    fetched->appMinVer = installed->appMinVer;
    fetched->appMaxVer = installed->appMaxVer;
    if (c.change) c.change(*fetched);
    Analyse(Param(id, fetched, AssetraLoadMode::Update));

    const Config after = Latest(id);
    ASSERT_NE(after, nullptr);
    const std::string stored = env_.stores().Store(env_.appInfo()->identifier())->Text(id);
    // Installing caused this one notice. A refresh must be announced as such and not as another
    // first arrival.
    EXPECT_EQ(listener_->Count("first:" + id + "@"), 1);
    if (c.refreshed) {
      EXPECT_EQ(listener_->Count("refreshed:" + id + "@"), 1);
      // An address comparison is enough because the old record is still held. Changing it in place
      // would alter data under anyone who is reading it.
      EXPECT_NE(after, before) << "a new record replaced the shared one";
      EXPECT_EQ(after->fileExtra, fetched->fileExtra);
      EXPECT_EQ(after->appMinVer, fetched->appMinVer);
      EXPECT_EQ(after->appMaxVer, fetched->appMaxVer);
      EXPECT_EQ(after->close, fetched->close);
      // The merge starts from the installed record, so the digest and paths still describe the
      // files on disk.
      EXPECT_EQ(after->md5, installed->md5) << "the installed record's own fields stay";
      EXPECT_EQ(after->getLocalPath(), installed->getLocalPath());
      // Reads the stored text back into a record, which shows that the change would survive a
      // restart and is not just in memory.
      EXPECT_EQ(AssetraConfigItem(stored).fileExtra, fetched->fileExtra) << "stored";
      EXPECT_EQ(AssetraConfigItem(stored).close, fetched->close);
      EXPECT_EQ(listener_->LastModel()->fileExtra, fetched->fileExtra);
    } else {
      EXPECT_EQ(listener_->Count("refreshed:" + id + "@"), 0);
      // The stored text must be identical, so a fetched record without relevant changes leaves the
      // store as it was.
      EXPECT_EQ(stored, storedBefore);
      EXPECT_EQ(after->cdnId, "");
    }
    // Readers that held the record see it unchanged.
    EXPECT_EQ(before->fileExtra, "extra-1");
    EXPECT_EQ(before->close, 0);
  }
}

}  // namespace
