// The exported instance over its real collaborators: the local
// configuration service on a free port with resource records and their
// packages, the default downloader and unzipper, Tessel stores and a
// resource root in a temporary folder. What each operation forwards, as
// the results show it; what every operation answers once the instance is
// destroyed or moved from; copies that outlive another copy's Destroy;
// and operations racing Destroy.
#include "assetra/core/assetra.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "assetra/core/mediator/assetra_mediator_center.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/core/model/assetra_param.h"
#include "tests/assetra/core/instance_calls.h"
#include "tests/assetra/core/load_manager/resource_service_fixture.h"
#include "tests/support/config_service.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watchdog.h"

namespace {

namespace fs = std::filesystem;
using assetra::testing::CountingRefreshListener;
using assetra::testing::InstanceCalls;
using assetra::testing::ResourceServiceEnvironment;
using ModelPtr = std::shared_ptr<AssetraModel>;

// InstallR1 records "r1" under this task and the rows of the table look it up again, so an empty
// answer there means that the instance stopped answering, not that no such record was made.
constexpr char kTaskId[] = "task-1";
constexpr int kGone = 10002;  // the mediator centre is gone

// -1 stands for a missing record. A failed lookup then shows up as a version mismatch, such as -1
// against an expected 1, instead of a null dereference.
int VersionOf(const ModelPtr& model) { return model ? model->version : -1; }

// The order of the members matters: env_ is declared before instance_ because the constructor
// builds the instance from env_.param() and env_.appInfo(), and because destruction runs in
// reverse, so the instance is let go while its environment still exists.
class AssetraTest : public ::testing::Test {
 protected:
  AssetraTest() : instance_(std::make_unique<Assetra>(env_.param(), env_.appInfo())) {}

  // The service holds exactly these packages' records, and the
  // instance's configuration client has pulled them.
  void Publish(const std::vector<std::shared_ptr<AssetraConfigItem>>& records) {
    // The new set replaces the old one, so a test that publishes a new version of one resource has
    // to list the others again. The records must be in place before the pull below asks for them.
    env_.Publish(records);
    // Outcomes are kept by name, so each pull gets its own: "pull 1", then "pull 2". With a
    // repeated name the wait below could be met by the completion of an earlier pull.
    const std::string name = "pull " + std::to_string(++pulls_);
    instance_->updateAllConfigsWithCompleted(calls_.Models(name));
    ASSERT_TRUE(calls_.WaitForCompletion(name)) << "the full pull did not end";
  }
  // Runs one single load to its end; its outcome.
  InstanceCalls::Outcome Run(const std::function<void(AssetraLoadCompletionCallback)>& load) {
    // Numbered for the same reason as the pulls: the outcome read back below has to belong to this
    // load alone.
    const std::string name = "run " + std::to_string(++runs_);
    load(calls_.Load(name));
    // This cannot be an ASSERT, since a fatal assertion needs a function that returns void. After
    // a timeout the test goes on with whatever was recorded.
    EXPECT_TRUE(calls_.WaitForCompletion(name)) << name << " did not complete";
    const std::vector<InstanceCalls::Outcome> outcomes = calls_.Outcomes(name);
    // Without a recorded completion the caller gets a default Outcome. If there were several, the
    // first one counts.
    return outcomes.empty() ? InstanceCalls::Outcome() : outcomes.front();
  }
  // "r1" version 1 installed by a Lock load and as task kTaskId's record.
  void InstallR1() {
    // Tests that expect empty answers start from here: with "r1" found both by its id and by its
    // task, an operation that still reached its collaborators would have something to return or
    // delete.
    Publish({env_.Package("r1", 1)});
    const auto locked = Run([&](auto done) { instance_->loadWithId("r1", nullptr, done); });
    ASSERT_TRUE(locked.success) << locked.code;
    // The model is kept outside the instance, so its path can still be checked after the instance
    // has been destroyed or moved from.
    r1_ = locked.model;
    ASSERT_NE(r1_, nullptr);
    const auto task = Run(
        [&](auto done) { instance_->loadSpecificWithResId("r1", kTaskId, nullptr, done); });
    ASSERT_TRUE(task.success) << task.code;
  }

  ResourceServiceEnvironment env_;
  std::unique_ptr<Assetra> instance_;
  InstanceCalls calls_;
  ModelPtr r1_;
  int pulls_ = 0;
  int runs_ = 0;
};

// Follows the status of one resource: None while nothing is known of it, RemoteOnly once its
// record has been pulled, LatestAvailable once its package is installed.
TEST_F(AssetraTest, AFirstLoadInstallsWhatTheLocalQueriesThenAnswer) {
  EXPECT_EQ(instance_->resWithId("r1"), nullptr);
  EXPECT_EQ(instance_->resStatusWithId("r1"), AssetraLocalResStatusNone);
  Publish({env_.Package("r1", 1)});
  EXPECT_EQ(instance_->resStatusWithId("r1"), AssetraLocalResStatusRemoteOnly);

  const auto loaded = Run([&](auto done) { instance_->loadWithId("r1", nullptr, done); });
  ASSERT_TRUE(loaded.success) << loaded.code;
  ASSERT_NE(loaded.model, nullptr);
  EXPECT_TRUE(fs::is_regular_file(loaded.model->getLocalPath() + "/a.txt"));

  // The local query must lead to the same folder the load reported, not just to some record of
  // version 1.
  const ModelPtr local = instance_->resWithId("r1");
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->version, 1);
  EXPECT_EQ(local->getLocalPath(), loaded.model->getLocalPath());
  EXPECT_EQ(instance_->resStatusWithId("r1"), AssetraLocalResStatusLatestAvailable);
  EXPECT_TRUE(instance_->isValidResFileWithModel(local));
  ASSERT_NE(instance_->fetchedResConfigWithId("r1"), nullptr);
  EXPECT_EQ(instance_->allAssetraConfigDict().count("r1"), 1u);
}

TEST_F(AssetraTest, EachModeReachesTheLocalRecordItNames) {
  // Each mode gets its own resource: "r1" for Lock and latest, "r2" for the task, "r3" for the
  // fetch. A record written by one mode can then not answer for another.
  Publish({env_.Package("r1", 1), env_.Package("r2", 1), env_.Package("r3", 1)});

  // Lock mode locks what it hands out: a newer install stays behind the
  // lock until it is lifted.
  ASSERT_TRUE(Run([&](auto done) { instance_->loadWithId("r1", nullptr, done); }).success);
  EXPECT_EQ(VersionOf(instance_->resWithId("r1")), 1);
  Publish({env_.Package("r1", 2), env_.Package("r2", 1), env_.Package("r3", 1)});
  // The latest load installs version 2 but leaves the lock alone, so the two lookups part:
  // latestResWithId gives 2 while resWithId still gives 1. Once unlocked, resWithId gives 2
  // without another load.
  ASSERT_TRUE(Run([&](auto done) { instance_->loadLatestWithId("r1", nullptr, done); }).success);
  EXPECT_EQ(VersionOf(instance_->latestResWithId("r1")), 2);
  EXPECT_EQ(VersionOf(instance_->resWithId("r1")), 1) << "locked";
  instance_->unlockWithId("r1");
  EXPECT_EQ(VersionOf(instance_->resWithId("r1")), 2);

  // Task mode writes only the task's entry.
  ASSERT_TRUE(Run([&](auto done) {
                instance_->loadSpecificWithResId("r2", kTaskId, nullptr, done);
              }).success);
  EXPECT_EQ(VersionOf(instance_->specificResWithResId("r2", kTaskId)), 1);
  // The same resource under another task finds nothing, so the task id takes part in the lookup
  // and not only the resource id.
  EXPECT_EQ(instance_->specificResWithResId("r2", "task-2"), nullptr);
  EXPECT_EQ(instance_->latestResWithId("r2"), nullptr);
  EXPECT_EQ(instance_->resWithId("r2"), nullptr);

  // A fetch hands over the record and installs nothing.
  const auto fetched = Run([&](auto done) { instance_->fetchResConfigWithId("r3", done); });
  EXPECT_TRUE(fetched.success);
  EXPECT_EQ(fetched.code, 0);
  ASSERT_NE(fetched.model, nullptr);
  EXPECT_EQ(fetched.model->id, "r3");
  EXPECT_EQ(instance_->latestResWithId("r3"), nullptr);
  EXPECT_EQ(instance_->resStatusWithId("r3"), AssetraLocalResStatusRemoteOnly);
  // The package was not requested even once, which shows that the fetch ended at the record and
  // did not start a download in the background.
  EXPECT_EQ(env_.FileGets("r3_1.zip"), 0);

  // A failed fetch reaches the host as its error alone.
  const auto missing = Run([&](auto done) { instance_->fetchResConfigWithId("r9", done); });
  EXPECT_FALSE(missing.success);
  EXPECT_NE(missing.code, 0);
  EXPECT_EQ(missing.model, nullptr);
}

TEST_F(AssetraTest, AnEmptyIdLooksNothingUpAndTheErrorCodeIsNeverWritten) {
  ASSERT_NO_FATAL_FAILURE(InstallR1());
  // A lookup of task kTaskId would find r1's task record, whatever the id.
  EXPECT_EQ(instance_->specificResWithResId("", kTaskId), nullptr);
  EXPECT_EQ(instance_->resWithId(""), nullptr);
  EXPECT_EQ(instance_->latestResWithId(""), nullptr);
  // The same task id with the right resource id does find the record, so the null answers above
  // come from the empty id.
  ASSERT_NE(instance_->specificResWithResId("r1", kTaskId), nullptr);

  // Damaged content passes a lookup that skips the digests only.
  ka::testing::WriteFile(r1_->getLocalPath() + "/a.txt", "damaged");
  // Starts as an error instead of the default, so that clearing it would show up just as well as
  // writing another error into it.
  std::error_code code = std::make_error_code(std::errc::io_error);
  const std::error_code before = code;
  EXPECT_EQ(VersionOf(instance_->resWithId("r1", false, &code)), 1);
  EXPECT_EQ(code, before);
  // With validation the damaged a.txt no longer matches and the record is withheld, though the
  // same lookup without validation has just returned version 1. The code stays untouched on both
  // paths, success and failure.
  EXPECT_EQ(instance_->resWithId("r1", true, &code), nullptr);
  EXPECT_EQ(code, before);
}

TEST_F(AssetraTest, AListenerAddedThroughTheInstanceHearsBothSourcesOnce) {
  auto listener = std::make_shared<CountingRefreshListener>();
  // Added before the pull, because the end of that pull is one of the two events the listener has
  // to hear.
  instance_->addResRefreshListener(listener);
  Publish({env_.Package("r1", 1)});  // the fetch manager's full pull
  ASSERT_TRUE(Run([&](auto done) { instance_->loadWithId("r1", nullptr, done); }).success);
  ASSERT_TRUE(listener->WaitFor(1, 1));

  instance_->removeResRefreshListener(listener);
  Publish({env_.Package("r1", 2)});
  ASSERT_TRUE(Run([&](auto done) { instance_->loadLatestWithId("r1", nullptr, done); }).success);
  // The counts are read only after background work has ended, since a notification sent late to
  // the removed listener would otherwise be missed. They must still be 1, 0 and 1, although a
  // second pull and an install of version 2 took place.
  ASSERT_TRUE(ka::testing::WaitForNetworkIdle());
  EXPECT_EQ(listener->firstLoaded(), 1);
  EXPECT_EQ(listener->refreshed(), 0);
  EXPECT_EQ(listener->pullsFinished(), 1);
}

TEST_F(AssetraTest, AnEmptyModelAnswersLikeAMissingCollaborator) {
  ASSERT_NO_FATAL_FAILURE(InstallR1());
  EXPECT_FALSE(instance_->isValidResFileWithModel(nullptr));
  // A null model must not be taken as a request to delete something else; the lookup below still
  // finds version 1.
  instance_->deleteWithModel(nullptr);
  EXPECT_EQ(VersionOf(instance_->resWithId("r1")), 1);
}

// One operation of the instance, called with callbacks that record under
// the row's name. `empty` tells whether its result was the empty answer.
struct Operation {
  // Must equal the name the row passes to its callbacks, because outcomes are looked up by it. A
  // mismatch in a row that expects silence would go unnoticed: the count for the wrong name is
  // zero anyway.
  const char* name;
  // Operations without a result return true here; they are judged by the callbacks they make and
  // by the files they leave behind.
  std::function<bool(Assetra&, const InstanceCalls&, const ModelPtr& r1)> call;
  // A load, a batch by id or a fetch: once the mediator centre is gone, an
  // instance that still holds its collaborators completes it once with
  // 10002.
  bool endsWhenTheCentreIsGone;
};

// The order of the rows matters where they all run on one instance: Destroy has to stay last,
// because a row after it would meet an instance that has already let go of its collaborators. New
// operations go before it.
const std::vector<Operation>& Operations() {
  using Calls = const InstanceCalls&;
  static const std::vector<Operation> operations = {
      {"loadWithId",
       [](Assetra& a, Calls c, auto&) {
         a.loadWithId("r1", c.Progress("loadWithId"), c.Load("loadWithId"));
         return true;
       },
       true},
      {"loadLatestWithId",
       [](Assetra& a, Calls c, auto&) {
         a.loadLatestWithId("r1", c.Progress("loadLatestWithId"), c.Load("loadLatestWithId"));
         return true;
       },
       true},
      {"loadRealtimeLatestWithId",
       [](Assetra& a, Calls c, auto&) {
         a.loadRealtimeLatestWithId("r1", c.Progress("loadRealtimeLatestWithId"),
                                    c.Load("loadRealtimeLatestWithId"));
         return true;
       },
       true},
      {"loadSpecificWithResId",
       [](Assetra& a, Calls c, auto&) {
         a.loadSpecificWithResId("r1", kTaskId, c.Progress("loadSpecificWithResId"),
                                 c.Load("loadSpecificWithResId"));
         return true;
       },
       true},
      {"preloadLatestWithId",
       [](Assetra& a, Calls c, auto&) {
         a.preloadLatestWithId("r1", c.Progress("preloadLatestWithId"),
                               c.Load("preloadLatestWithId"));
         return true;
       },
       true},
      {"fetchResConfigWithId",
       [](Assetra& a, Calls c, auto&) {
         a.fetchResConfigWithId("r1", c.Load("fetchResConfigWithId"));
         return true;
       },
       true},
      {"fetchedResConfigWithId",
       [](Assetra& a, Calls, auto&) { return a.fetchedResConfigWithId("r1") == nullptr; }, false},
      {"cancelDownloadWithId", [](Assetra& a, Calls, auto&) { return !a.cancelDownloadWithId("r1"); },
       false},
      {"batchLoadWithIds",
       [](Assetra& a, Calls c, auto&) {
         // A batch reports its errors by id, so with the one id "r1" the expected result is a map
         // with a single entry, {"r1": 10002}, instead of a single code.
         a.batchLoadWithIds({"r1"}, c.BatchProgress("batchLoadWithIds"),
                            c.Batch("batchLoadWithIds"));
         return true;
       },
       true},
      {"batchLoadLatestWithIds",
       [](Assetra& a, Calls c, auto&) {
         a.batchLoadLatestWithIds({"r1"}, c.BatchProgress("batchLoadLatestWithIds"),
                                  c.Batch("batchLoadLatestWithIds"));
         return true;
       },
       true},
      {"prebatchLoadLatestWithIds",
       [](Assetra& a, Calls c, auto&) {
         a.prebatchLoadLatestWithIds({"r1"}, c.BatchProgress("prebatchLoadLatestWithIds"),
                                     c.Batch("prebatchLoadLatestWithIds"));
         return true;
       },
       true},
      {"batchLoadSpecificWithResAndTaskIdMap",
       [](Assetra& a, Calls c, auto&) {
         a.batchLoadSpecificWithResAndTaskIdMap(
             {{"r1", kTaskId}}, c.BatchProgress("batchLoadSpecificWithResAndTaskIdMap"),
             c.Batch("batchLoadSpecificWithResAndTaskIdMap"));
         return true;
       },
       true},
      {"batchLoadWithSceneId",
       [](Assetra& a, Calls c, auto&) {
         // A batch by scene is expected to make no callback once the centre is gone, unlike a
         // batch by id, hence the false in this row and the next.
         a.batchLoadWithSceneId("7", c.BatchProgress("batchLoadWithSceneId"),
                                c.Batch("batchLoadWithSceneId"));
         return true;
       },
       false},
      {"batchLoadLatestWithSceneId",
       [](Assetra& a, Calls c, auto&) {
         a.batchLoadLatestWithSceneId("7", c.BatchProgress("batchLoadLatestWithSceneId"),
                                      c.Batch("batchLoadLatestWithSceneId"));
         return true;
       },
       false},
      {"batchFetchResConfigWithIds",
       [](Assetra& a, Calls c, auto&) {
         a.batchFetchResConfigWithIds({"r1"}, c.Batch("batchFetchResConfigWithIds"));
         return true;
       },
       true},
      {"resWithId", [](Assetra& a, Calls, auto&) { return a.resWithId("r1") == nullptr; }, false},
      {"resWithId(validate)",
       [](Assetra& a, Calls, auto&) { return a.resWithId("r1", false) == nullptr; }, false},
      {"resWithId(code)",
       [](Assetra& a, Calls, auto&) {
         std::error_code code;
         // A default error_code tests as false, so this also checks that the lookup left the code
         // unset.
         return a.resWithId("r1", false, &code) == nullptr && !code;
       },
       false},
      {"latestResWithId",
       [](Assetra& a, Calls, auto&) { return a.latestResWithId("r1") == nullptr; }, false},
      {"latestResWithId(validate)",
       [](Assetra& a, Calls, auto&) { return a.latestResWithId("r1", false) == nullptr; }, false},
      {"specificResWithResId",
       [](Assetra& a, Calls, auto&) { return a.specificResWithResId("r1", kTaskId) == nullptr; },
       false},
      {"specificResWithResId(validate)",
       [](Assetra& a, Calls, auto&) {
         return a.specificResWithResId("r1", kTaskId, false) == nullptr;
       },
       false},
      {"resStatusWithId",
       [](Assetra& a, Calls, auto&) {
         // The empty answer is NotReady and not None: None is what a working instance says of a
         // resource it knows nothing about.
         return a.resStatusWithId("r1") == AssetraLocalResStatusNotReady;
       },
       false},
      {"isValidResFileWithModel",
       [](Assetra& a, Calls, const ModelPtr& r1) { return !a.isValidResFileWithModel(r1); },
       false},
      {"deleteWithId",
       [](Assetra& a, Calls, auto&) {
         // Whether the three deletes had an effect is checked after the whole table has run, by
         // looking for the installed a.txt.
         a.deleteWithId("r1");
         return true;
       },
       false},
      {"deleteWithModel",
       [](Assetra& a, Calls, const ModelPtr& r1) {
         a.deleteWithModel(r1);
         return true;
       },
       false},
      {"deleteAll",
       [](Assetra& a, Calls, auto&) {
         a.deleteAll();
         return true;
       },
       false},
      {"unlockWithId",
       [](Assetra& a, Calls, auto&) {
         a.unlockWithId("r1");
         return true;
       },
       false},
      {"addResRefreshListener",
       [](Assetra& a, Calls, auto&) {
         a.addResRefreshListener(std::make_shared<CountingRefreshListener>());
         return true;
       },
       false},
      {"removeResRefreshListener",
       [](Assetra& a, Calls, auto&) {
         a.removeResRefreshListener(std::make_shared<CountingRefreshListener>());
         return true;
       },
       false},
      {"allAssetraConfigDict",
       [](Assetra& a, Calls, auto&) { return a.allAssetraConfigDict().empty(); }, false},
      {"setCustomPropertyValue",
       [](Assetra& a, Calls, auto&) {
         a.setCustomPropertyValue("v", "k");
         return true;
       },
       false},
      {"switchDeviceId",
       [](Assetra& a, Calls c, auto&) {
         a.switchDeviceId("device-2", c.Code("switchDeviceId"));
         return true;
       },
       false},
      {"updateAllConfigsWithCompleted",
       [](Assetra& a, Calls c, auto&) {
         a.updateAllConfigsWithCompleted(c.Models("updateAllConfigsWithCompleted"));
         return true;
       },
       false},
      {"updateConfigWithKeys",
       [](Assetra& a, Calls c, auto&) {
         a.updateConfigWithKeys({"r1"}, c.ModelsAndError("updateConfigWithKeys"));
         return true;
       },
       false},
      {"Destroy",
       [](Assetra& a, Calls, auto&) {
         a.Destroy();
         return true;
       },
       false},
  };
  return operations;
}

// Every operation on an instance without collaborators: the empty answer,
// no effect and no callback, also once all background work has ended.
void ExpectEveryOperationEmpty(Assetra& instance, const ModelPtr& r1) {
  // A recorder of its own, so that the completions of InstallR1 are not part of the total.
  InstanceCalls calls;
  // The table includes Destroy, so a destroyed instance is also destroyed a second time here.
  for (const Operation& operation : Operations()) {
    EXPECT_TRUE(operation.call(instance, calls, r1)) << operation.name;
  }
  // Waits before counting, so that a callback made late by a background thread is still caught.
  ASSERT_TRUE(ka::testing::WaitForNetworkIdle());
  EXPECT_EQ(calls.Total(), 0);
  EXPECT_TRUE(fs::is_regular_file(r1->getLocalPath() + "/a.txt")) << "nothing was deleted";
}

TEST_F(AssetraTest, EveryOperationAfterDestroyAnswersEmpty) {
  ASSERT_NO_FATAL_FAILURE(InstallR1());
  instance_->Destroy();
  // The environment holds the param the instance was built from, so the loss of the centre can be
  // seen from outside.
  EXPECT_EQ(env_.param()->mediatorCenter.load(), nullptr);
  ExpectEveryOperationEmpty(*instance_, r1_);
}

TEST_F(AssetraTest, EveryOperationOnAMovedFromInstanceAnswersEmpty) {
  ASSERT_NO_FATAL_FAILURE(InstallR1());
  Assetra target(std::move(*instance_));
  // The rows include deleteAll and Destroy. That the target still finds version 1 afterwards shows
  // that they did not reach the collaborators that were moved away.
  ExpectEveryOperationEmpty(*instance_, r1_);
  // The move took everything over: the target still answers.
  EXPECT_EQ(VersionOf(target.resWithId("r1")), 1);
  // Begins as a copy, so that the move assignment below goes to an instance that already holds
  // collaborators, not to an empty one.
  Assetra assigned = Assetra(target);
  assigned = std::move(target);
  EXPECT_EQ(target.resStatusWithId("r1"), AssetraLocalResStatusNotReady);
  EXPECT_EQ(assigned.resStatusWithId("r1"), AssetraLocalResStatusLatestAvailable);
}

TEST_F(AssetraTest, ACopyOutlivesAnotherCopysDestroy) {
  ASSERT_NO_FATAL_FAILURE(InstallR1());
  Assetra copy(*instance_);
  Assetra assigned = Assetra(*instance_);
  assigned = copy;
  // One set of collaborators: a listener added through one copy hears a
  // load through another.
  auto listener = std::make_shared<CountingRefreshListener>();
  assigned.addResRefreshListener(listener);
  Publish({env_.Package("r1", 1), env_.Package("r2", 1)});
  ASSERT_TRUE(Run([&](auto done) { copy.loadWithId("r2", nullptr, done); }).success);
  EXPECT_GE(listener->firstLoaded(), 1);

  instance_->Destroy();
  instance_->Destroy();
  // The centre sits in the shared param, so the Destroy of one copy takes it from the others too.
  // They keep their remaining collaborators, which is the state the table now runs against.
  EXPECT_EQ(env_.param()->mediatorCenter.load(), nullptr);

  InstanceCalls calls;
  for (const Operation& operation : Operations()) {
    // The returned bool is ignored: this copy still holds collaborators, so an empty answer is not
    // required of it. What counts is how its callbacks end.
    operation.call(copy, calls, r1_);
  }
  ASSERT_TRUE(ka::testing::WaitForNetworkIdle());
  for (const Operation& operation : Operations()) {
    const std::vector<InstanceCalls::Outcome> outcomes = calls.Outcomes(operation.name);
    if (!operation.endsWhenTheCentreIsGone) {
      EXPECT_EQ(calls.Calls(operation.name), 0) << operation.name;
      continue;
    }
    // Exactly one completion: none would leave a host waiting, two would run its callback again.
    // The assertion is fatal because the lines below read outcomes[0].
    ASSERT_EQ(outcomes.size(), 1u) << operation.name;
    EXPECT_FALSE(outcomes[0].success) << operation.name;
    // Only outcomes with errors by id fill codes; the others carry their error in code.
    if (outcomes[0].codes.empty()) {
      EXPECT_EQ(outcomes[0].code, kGone) << operation.name;
    } else {
      EXPECT_EQ(outcomes[0].codes, (std::map<std::string, int>{{"r1", kGone}})) << operation.name;
    }
  }
  // The copy's own Destroy (a row of the table) let go of everything.
  EXPECT_EQ(copy.resStatusWithId("r1"), AssetraLocalResStatusNotReady);
  // The copy's Destroy let go of its own references only. The deletes in the table may have
  // changed the status of "r1", so this asks just for an answer other than the empty one.
  EXPECT_NE(assigned.resStatusWithId("r1"), AssetraLocalResStatusNotReady);
}

TEST_F(AssetraTest, OperationsRacingDestroyRunOrAnswerEmpty) {
  ASSERT_NO_FATAL_FAILURE(InstallR1());
  // The joins below have no time limit, so a deadlock between an operation and Destroy would
  // otherwise hang the test.
  ka::testing::Watchdog watchdog(std::chrono::seconds(120), "operations racing Destroy");
  InstanceCalls calls;
  auto listener = std::make_shared<CountingRefreshListener>();
  std::atomic<bool> destroyed{false};
  std::atomic<int> rounds{0};
  constexpr int kHosts = 4;
  // A host's late rounds follow one another, so 30 of them pass through the seven cases at least
  // four times each (30 = 4 * 7 + 2).
  constexpr int kRoundsAfterDestroy = 30;

  std::vector<std::thread> hosts;
  for (int host = 0; host < kHosts; ++host) {
    // host is captured by value because the loop goes on changing it while the thread runs. The
    // references stay valid because the threads are joined before the test ends.
    hosts.emplace_back([&, host] {
      int after = 0;
      for (int i = 0; after < kRoundsAfterDestroy; ++i) {
        // Read before the operation starts, so a round counts as late only if Destroy had already
        // returned when it began.
        const bool late = destroyed.load();
        // Unique to thread and round, such as "2:14", so that completions can be counted for each
        // single operation.
        const std::string name = std::to_string(host) + ":" + std::to_string(i);
        // Copying races Destroy as well. A copy made in time keeps its collaborators after
        // instance_ has lost them, and cases 4 and 6 work through it.
        Assetra copy(*instance_);
        switch (i % 7) {
          case 0:
            instance_->loadWithId("r1", calls.Progress(name), calls.Load(name));
            break;
          case 1:
            instance_->resWithId("r1");
            instance_->resStatusWithId("r1");
            break;
          case 2:
            instance_->fetchResConfigWithId("r1", calls.Load(name));
            break;
          case 3:
            instance_->fetchedResConfigWithId("r1");
            instance_->allAssetraConfigDict();
            break;
          case 4:
            copy.loadLatestWithId("r1", calls.Progress(name), calls.Load(name));
            break;
          case 5:
            instance_->addResRefreshListener(listener);
            instance_->removeResRefreshListener(listener);
            break;
          case 6:
            copy.batchLoadWithIds({"r1"}, calls.BatchProgress(name), calls.Batch(name));
            break;
        }
        ++rounds;
        if (late) ++after;
      }
    });
  }
  while (rounds.load() < 5 * kHosts) std::this_thread::yield();
  // By now at least 20 rounds (5 * 4) have ended over all hosts together, so Destroy meets threads
  // that are already at work.
  std::thread destroyer([&] {
    instance_->Destroy();
    // Set only after Destroy has returned; set earlier, rounds still overlapping it would count as
    // late.
    destroyed = true;
  });
  destroyer.join();
  for (std::thread& host : hosts) host.join();

  ASSERT_TRUE(ka::testing::WaitForNetworkIdle());
  // Zero completions are allowed, since an operation that came after Destroy stays silent. A
  // second completion under one name is not.
  EXPECT_LE(calls.MostCompletions(), 1u);
  EXPECT_EQ(instance_->resStatusWithId("r1"), AssetraLocalResStatusNotReady);
}

}  // namespace
