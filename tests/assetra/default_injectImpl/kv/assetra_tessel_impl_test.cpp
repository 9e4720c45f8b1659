// The key-value adapter and its factory on real stores in a temporary
// root, and the change counter on a shared block of the test's own:
// values and records, the listener's start, callbacks and stop, failures
// of the block, and a second process (fork+exec) with its own store and
// configuration cache.
#include "assetra/default_injectImpl/kv/assetra_tessel_impl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "assetra/core/cache/assetra_config_cache.h"
#include "assetra/core/mediator/assetra_kv_storage_factory_mediator.h"
#include "assetra/core/model/assetra_app_info.h"
#include "assetra/core/model/assetra_config_item.h"
#include "assetra/default_injectImpl/kv/assetra_tessel_counter_name.h"
#include "assetra/default_injectImpl/kv/assetra_tessel_factory_impl.h"
#include "tessel/tessel.h"
#include "tests/support/assetra_capture_log.h"
#include "tests/support/assetra_tessel_test_store.h"
#include "tests/support/child_process.h"
#include "tests/support/event_counter.h"
#include "tests/support/eventually.h"
#include "tests/support/process.h"
#include "tests/support/shared_counter_block.h"
#include "tests/support/temp_dir.h"

namespace {

using Store = std::shared_ptr<AssetraKVStorageProtocol>;
using ka::testing::EventCounter;
using ka::testing::SharedCounterBlock;

constexpr char kUpdateText[] = "++++++++ tessel shared version update to ";

int ThreadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// This file's polls: every 10 ms for up to 20 s.
bool Eventually(const std::function<bool()>& done) {
  return ka::testing::Eventually(done, std::chrono::seconds(20), std::chrono::milliseconds(10));
}

// The values the listeners of this process reported, in order.
std::vector<int> Reported(const assetra::testing::AssetraCaptureLog& log) {
  std::vector<int> values;
  for (const auto& line : log.Lines()) {
    if (line.message.rfind(kUpdateText, 0) == 0) {
      EXPECT_EQ(line.level, 3);
      EXPECT_EQ(line.function, "AssetraTesselImpl::listenForUpdates");
      values.push_back(std::stoi(line.message.substr(sizeof(kUpdateText) - 1)));
    }
  }
  return values;
}

class AssetraTesselImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setAssetraTesselCounterName(block_.name());
    AssetraTesselFactoryImpl::sharedInstance()->initializeKVStorage(dir_.path());
  }
  void TearDown() override { setAssetraTesselCounterName("TesselSharedMemory"); }

  // Store names are new in every test: the store object of a name lives
  // as long as the process.
  static std::string FreshName() {
    static std::atomic<int> sequence{0};
    return "store_" + std::to_string(::getpid()) + "_" + std::to_string(sequence.fetch_add(1));
  }
  static Store Make(const std::string& name, bool multiProcess) {
    return AssetraTesselFactoryImpl::sharedInstance()->createKVStorageWithName(name,
                                                                              multiProcess);
  }
  // A multi-process store whose callbacks count into `calls`, once its
  // listener has read the fresh block (it raised it to 1).
  Store StartListening(EventCounter& calls, const std::string& name = FreshName()) {
    Store store = Make(name, true);
    EXPECT_NE(store, nullptr);
    if (!store) return store;
    store->setUpdateCallback([&calls] { calls.Add(); });
    EXPECT_TRUE(block_.WaitForValue(1)) << "the listener did not start";
    return store;
  }

  ka::testing::TempDir dir_;
  SharedCounterBlock block_;
};

TEST_F(AssetraTesselImplTest, AbsentKeysGiveTheDefaults) {
  Store store = Make(FreshName(), false);
  ASSERT_NE(store, nullptr);
  EXPECT_FALSE(store->containsKey("absent"));
  EXPECT_TRUE(store->allKeys().empty());
  EXPECT_EQ(store->stringForKey("absent"), "");
  EXPECT_EQ(store->doubleForKey("absent"), 0.0);
  EXPECT_FALSE(store->boolForKey("absent"));
  EXPECT_TRUE(store->dataForKey("absent").empty());
  std::shared_ptr<AssetraConfigItem> record = store->objectForKey("absent");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->id, "");
}

TEST_F(AssetraTesselImplTest, ValuesGoStraightToTheNamedStore) {
  const std::string name = FreshName();
  Store store = Make(name, false);
  Store second = Make(name, false);
  ASSERT_NE(store, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(store, second);  // a new adapter per call, over one store
  tessel::Tessel* tessel = tessel::Tessel::tesselWithID(name);
  ASSERT_NE(tessel, nullptr);

  // setString alone takes the key first.
  EXPECT_TRUE(store->setString("key", "value"));
  std::string text;
  EXPECT_TRUE(tessel->getString("key", text));
  EXPECT_EQ(text, "value");
  EXPECT_FALSE(tessel->containsKey("value"));
  EXPECT_EQ(second->stringForKey("key"), "value");

  EXPECT_TRUE(store->setBool(true, "flag"));
  EXPECT_TRUE(second->boolForKey("flag"));
  EXPECT_FALSE(store->setDouble(2.5, "number"));  // the store keeps no doubles
  EXPECT_FALSE(store->containsKey("number"));
  ASSERT_TRUE(tessel->setDouble(2.5, "written"));
  EXPECT_EQ(store->doubleForKey("written"), 2.5);

  EXPECT_TRUE(store->setString("a", "1"));
  EXPECT_TRUE(store->setString("b", "2"));
  store->removeValueForKey("key");
  store->removeValuesForKeys({"a", "b"});
  EXPECT_FALSE(second->containsKey("key"));
  EXPECT_FALSE(second->containsKey("a"));
  EXPECT_TRUE(second->containsKey("flag"));
  store->trim();
  store->clearMemoryCache();
  EXPECT_TRUE(second->boolForKey("flag"));
  store->clearAll();
  EXPECT_TRUE(second->allKeys().empty());
}

TEST_F(AssetraTesselImplTest, SetDataStoresNothingAndEarlierBytesStay) {
  const std::string name = FreshName();
  Store store = Make(name, false);
  ASSERT_NE(store, nullptr);
  const std::vector<uint8_t> earlier = {1, 2, 0, 255};
  ASSERT_TRUE(tessel::Tessel::tesselWithID(name)->setBytes(
      tessel::ValueBuffer(earlier.data(), earlier.size()), "blob"));

  EXPECT_FALSE(store->setData({9, 9, 9}, "blob"));
  EXPECT_EQ(store->dataForKey("blob"), earlier);
  EXPECT_FALSE(store->setData({9}, "fresh"));
  EXPECT_FALSE(store->containsKey("fresh"));
}

TEST_F(AssetraTesselImplTest, RecordsAreStoredAsTheirJsonText) {
  Store store = Make(FreshName(), false);
  ASSERT_NE(store, nullptr);
  auto record = assetra::testing::TestConfigRecord("banner", 3, "task-1");
  record->appMinVer = "1.2";
  ASSERT_TRUE(store->setObject(record, "banner"));

  const std::string text = store->stringForKey("banner");
  EXPECT_EQ(text, record->toJsonString());
  const ka::testing::CommandResult parsed = ka::testing::RunPython(
      "import json, sys\n"
      "r = json.loads(sys.stdin.read())\n"
      "print(r['id'], r['version'], r['task_id'], r['md5'], r['app_min_ver'])\n",
      {}, text);
  EXPECT_EQ(parsed.exit_code, 0);
  EXPECT_EQ(parsed.output, "banner 3 task-1 0123456789abcdef0123456789abcdef 1.2\n");

  std::shared_ptr<AssetraConfigItem> back = store->objectForKey("banner");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->toJsonString(), text);

  // Text that is no record reads back as a record without an id.
  ASSERT_TRUE(store->setString("junk", "{not json"));
  ASSERT_NE(store->objectForKey("junk"), nullptr);
  EXPECT_EQ(store->objectForKey("junk")->id, "");

  EXPECT_FALSE(store->setObject(nullptr, "empty"));
  EXPECT_FALSE(store->containsKey("empty"));
}

TEST_F(AssetraTesselImplTest, EmptyNameMakesNoStoreAndStartsNoThread) {
  const int threads = ThreadCount();
  EXPECT_EQ(Make("", true), nullptr);
  EXPECT_EQ(Make("", false), nullptr);
  try {
    AssetraTesselImpl store("", true);
    ADD_FAILURE() << "an empty name was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Name cannot be empty");
  }
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_FALSE(block_.Exists());
}

TEST_F(AssetraTesselImplTest, WithoutTheFlagThereIsNoListenerAndSyncLeavesTheCounter) {
  block_.Create(0600, 4, 5);
  const int threads = ThreadCount();
  Store store = Make(FreshName(), false);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(ThreadCount(), threads);
  ASSERT_TRUE(store->setString("k", "v"));
  store->sync();
  store->sync();
  EXPECT_EQ(block_.Read(), 5);
}

// Only a process that never set a root can show this.
TEST_F(AssetraTesselImplTest, NoStoreBeforeARootIsSet) {
  ka::testing::ChildProcess peer({ka::testing::HelperPath("assetra_tessel_peer")});
  ASSERT_TRUE(peer.WriteLine("uninitialized early"));
  EXPECT_TRUE(peer.WaitForLine("= null runtime_error"));
  peer.WriteLine("exit");
  EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(AssetraTesselImplTest, ListenerStartingBelowOneWritesOneWithoutCallingBack) {
  auto log = assetra::testing::InstallCaptureLog();
  EventCounter calls;
  Store store = StartListening(calls);  // the block was made at 0
  ASSERT_NE(store, nullptr);
  store->sync();
  EXPECT_EQ(block_.Read(), 2);
  ASSERT_TRUE(calls.WaitFor(1));
  EXPECT_EQ(Reported(*log), std::vector<int>{2}) << log->Text();
  EXPECT_EQ(calls.Count(), 1);
}

TEST_F(AssetraTesselImplTest, ListenerKeepsAStartingValueAboveOne) {
  auto log = assetra::testing::InstallCaptureLog();
  block_.Create(0600, 4, 5);
  EventCounter calls;
  Store store = Make(FreshName(), true);
  ASSERT_NE(store, nullptr);
  store->setUpdateCallback([&calls] { calls.Add(); });
  // The listener's start cannot be seen from here: sync until it reports.
  ASSERT_TRUE(Eventually([&] {
    store->sync();
    return calls.WaitFor(1, std::chrono::milliseconds(1500));
  }));
  const std::vector<int> reported = Reported(*log);
  ASSERT_FALSE(reported.empty());
  for (int value : reported) EXPECT_GT(value, 5) << log->Text();
}

// Syncs made inside the callback both land before the listener's next
// read, so they are one change to it.
TEST_F(AssetraTesselImplTest, TwoSyncsWithinOneCycleGiveOneCallback) {
  auto log = assetra::testing::InstallCaptureLog();
  EventCounter calls;
  Store store = Make(FreshName(), true);
  ASSERT_NE(store, nullptr);
  AssetraKVStorageProtocol* raw = store.get();
  store->setUpdateCallback([&calls, raw] {
    if (calls.Count() == 0) {
      raw->sync();
      raw->sync();
    }
    calls.Add();
  });
  ASSERT_TRUE(block_.WaitForValue(1));
  store->sync();
  ASSERT_TRUE(calls.WaitFor(2));
  EXPECT_EQ(Reported(*log), (std::vector<int>{2, 4})) << log->Text();
  EXPECT_EQ(block_.Read(), 4);
}

// Another program that moves the word, as a second process would: the
// block is one little-endian 32-bit integer at offset 0.
TEST_F(AssetraTesselImplTest, AnOutsideWriterOfTheBlockIsNoticed) {
  auto log = assetra::testing::InstallCaptureLog();
  EventCounter calls;
  Store store = StartListening(calls);
  ASSERT_NE(store, nullptr);
  const ka::testing::CommandResult probe = ka::testing::RunPython(
      "import mmap, os, struct, sys\n"
      "with open(sys.argv[1], 'r+b') as f:\n"
      "    print(os.fstat(f.fileno()).st_size)\n"
      "    m = mmap.mmap(f.fileno(), 4)\n"
      "    (value,) = struct.unpack('<i', m[:4])\n"
      "    print(value)\n"
      "    m[:4] = struct.pack('<i', value + 40)\n"
      "    m.close()\n",
      {block_.path()});
  ASSERT_EQ(probe.exit_code, 0);
  EXPECT_EQ(probe.output, "4\n1\n");
  ASSERT_TRUE(calls.WaitFor(1));
  EXPECT_EQ(Reported(*log), std::vector<int>{41});
}

TEST_F(AssetraTesselImplTest, BlockFailuresAreLoggedAndLeaveNothingBehind) {
  auto log = assetra::testing::InstallCaptureLog();
  const std::string name = FreshName();
  {
    // The writer never makes the block: with no listener anywhere there
    // is nobody to tell.
    EventCounter calls;
    Store store = StartListening(calls, name);
    ASSERT_NE(store, nullptr);
    SharedCounterBlock missing;
    setAssetraTesselCounterName(missing.name());
    store->sync();
    EXPECT_FALSE(missing.Exists());
    EXPECT_TRUE(log->Contains("Could not open file mapping object (2).")) << log->Text();
    EXPECT_EQ(log->Lines().back().level, 4);
    EXPECT_EQ(log->Lines().back().function, "AssetraTesselImpl::readUpdates");
    EXPECT_EQ(block_.Read(), 1);
  }
  log->Clear();
  {
    // A block that others may use is refused at both ends; the store
    // keeps working without notifications.
    SharedCounterBlock open;
    open.Create(0644, 4, 9);
    setAssetraTesselCounterName(open.name());
    Store store = Make(name, true);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(Eventually([&] { return log->Contains("Could not create file mapping object"); }));
    EXPECT_TRUE(log->Contains("Could not create file mapping object (13).")) << log->Text();
    EXPECT_EQ(log->Lines().back().function, "AssetraTesselImpl::listenForUpdates");
    store->sync();
    EXPECT_TRUE(log->Contains("Could not open file mapping object (13).")) << log->Text();
    EXPECT_EQ(open.Read(), 9);
    EXPECT_TRUE(store->setString("still", "works"));
    EXPECT_EQ(store->stringForKey("still"), "works");
  }
}

// Destroyed on another thread while its callback runs, a store returns
// only after that callback, and calls nothing afterwards.
TEST_F(AssetraTesselImplTest, DestructionWaitsForACallbackInFlightAndEndsTheListener) {
  EventCounter calls;
  EventCounter entered, destroying;  // one-shot gates
  std::atomic<bool> destroyed{false};
  std::atomic<bool> destroyedDuringCallback{false};
  Store store = Make(FreshName(), true);
  ASSERT_NE(store, nullptr);
  store->setUpdateCallback([&] {
    entered.Add();
    destroying.WaitFor(1, std::chrono::seconds(20));
    // Time for the destructor to reach its wait; it must not return yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (destroyed.load()) destroyedDuringCallback = true;
    calls.Add();
  });
  // Counted with the listener running: sanitizers may start threads of
  // their own with the first one.
  const int threads = ThreadCount();
  ASSERT_TRUE(block_.WaitForValue(1));
  store->sync();
  ASSERT_TRUE(entered.WaitFor(1, std::chrono::seconds(20)));
  std::jthread destroyer([&] {
    destroying.Add();
    store.reset();
    destroyed = true;
  });
  destroyer.join();
  EXPECT_FALSE(destroyedDuringCallback.load());
  EXPECT_EQ(calls.Count(), 1);
  EXPECT_TRUE(Eventually([&] { return ThreadCount() == threads - 1; }));

  // Later changes reach nothing of the destroyed store.
  EventCounter otherCalls;
  Store other = Make(FreshName(), true);
  other->setUpdateCallback([&otherCalls] { otherCalls.Add(); });
  ASSERT_TRUE(Eventually([&] {
    other->sync();
    return otherCalls.WaitFor(1, std::chrono::milliseconds(1500));
  }));
  EXPECT_EQ(calls.Count(), 1);
}

// The callback lets go of the last holder: the destructor runs on the
// listener thread, which then ends by itself once the callback returns.
TEST_F(AssetraTesselImplTest, ReleasedInsideItsOwnCallbackTheListenerEndsAlone) {
  EventCounter synced, calls;
  auto holder = std::make_shared<Store>(Make(FreshName(), true));
  ASSERT_NE(*holder, nullptr);
  AssetraKVStorageProtocol* raw = holder->get();
  raw->setUpdateCallback([&synced, &calls, holder] {
    // The block's word is no synchronisation a race detector sees: the
    // test's last use of the holder is ordered here through `synced`.
    synced.WaitFor(1);
    holder->reset();  // the last holder goes, inside the callback
    calls.Add();
  });
  const int threads = ThreadCount();  // the listener included
  ASSERT_TRUE(block_.WaitForValue(1));
  raw->sync();
  synced.Add();
  ASSERT_TRUE(calls.WaitFor(1));
  EXPECT_TRUE(Eventually([&] { return ThreadCount() == threads - 1; }));
  EXPECT_EQ(*holder, nullptr);
}

// The field is swapped under the lock and the listener calls its own
// copy: a callback in flight finishes with the old function, the next
// change runs the new one, and a callback may replace itself.
TEST_F(AssetraTesselImplTest, CallbackReplacedWhileOneRuns) {
  EventCounter first, second, third;
  EventCounter entered, replaced;  // one-shot gates
  Store store = Make(FreshName(), true);
  ASSERT_NE(store, nullptr);
  AssetraKVStorageProtocol* raw = store.get();
  auto token = std::make_shared<int>(7);
  store->setUpdateCallback([&, token] {
    entered.Add();
    replaced.WaitFor(1, std::chrono::seconds(20));
    EXPECT_EQ(*token, 7);  // its captures outlive the replacement
    first.Add();
  });
  ASSERT_TRUE(block_.WaitForValue(1));
  store->sync();
  ASSERT_TRUE(entered.WaitFor(1, std::chrono::seconds(20)));
  store->setUpdateCallback([&, raw] {
    second.Add();
    raw->setUpdateCallback([&third] { third.Add(); });
  });
  token.reset();
  replaced.Add();
  ASSERT_TRUE(first.WaitFor(1));

  ASSERT_TRUE(Eventually([&] {
    store->sync();
    return second.WaitFor(1, std::chrono::milliseconds(1500));
  }));
  ASSERT_TRUE(Eventually([&] {
    store->sync();
    return third.WaitFor(1, std::chrono::milliseconds(1500));
  }));
  EXPECT_EQ(first.Count(), 1);
  EXPECT_EQ(second.Count(), 1);
}

// Another process of the same user, with its own store and listener.
class Peer {
 public:
  Peer(const std::string& root, const std::string& counter)
      : child_({ka::testing::HelperPath("assetra_tessel_peer")}) {
    EXPECT_EQ(Ask("init " + root + " " + counter), "ok");
  }
  ~Peer() {
    child_.WriteLine("exit");
    EXPECT_EQ(child_.Wait(), 0);
  }
  // The answer, skipping the store's own printed lines.
  std::string Ask(const std::string& command) {
    if (!child_.WriteLine(command)) return "<gone>";
    std::string line;
    while (child_.ReadLine(&line)) {
      if (line.rfind("= ", 0) == 0) return line.substr(2);
    }
    return "<no answer>";
  }
  // The highest counter value the peer's listener reported, or -1.
  long Seen() {
    const std::string seen = Ask("seen");
    return seen == "none" ? -1 : std::stol(seen);
  }

 private:
  ka::testing::ChildProcess child_;
};

TEST_F(AssetraTesselImplTest, SyncInOneProcessReachesEveryListenerItsOwnIncluded) {
  auto log = assetra::testing::InstallCaptureLog();
  const std::string name = FreshName();
  EventCounter calls;
  Store store = StartListening(calls, name);
  ASSERT_NE(store, nullptr);
  Peer peer(dir_.path(), block_.name());
  ASSERT_EQ(peer.Ask("open " + name), "ok");
  // The peer's listener start cannot be seen: sync until it reports.
  ASSERT_TRUE(Eventually([&] {
    store->sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    return peer.Seen() > 0;
  }));

  const long after = std::stol(peer.Ask("sync"));
  ASSERT_TRUE(Eventually([&] { return peer.Seen() >= after; }));
  ASSERT_TRUE(Eventually([&] {
    const std::vector<int> reported = Reported(*log);
    return !reported.empty() && reported.back() >= after;
  }));
  EXPECT_GE(std::stoi(peer.Ask("calls")), 2);
}

// The parent locks version 1; the peer stores version 2 through its own
// cache. The parent's cache reloads to version 2 and keeps its lock.
TEST_F(AssetraTesselImplTest, CacheRecordReachesTheOtherProcessWhoseLockStays) {
  auto appInfo = std::make_shared<AssetraAppInfo>("app" + std::to_string(::getpid()), "key",
                                                  AssetraTargetApp, "test", "", nullptr);
  auto factory = std::make_shared<AssetraKVStorageFactoryMediator>(
      AssetraTesselFactoryImpl::sharedInstance(), dir_.path(), true);
  AssetraConfigCache cache(appInfo, factory);
  ASSERT_TRUE(block_.WaitForValue(1)) << "the cache's listener did not start";
  auto locked = assetra::testing::TestConfigRecord("banner", 1);
  cache.updateLatestConfig(locked);
  cache.lockConfig(locked);

  Peer peer(dir_.path(), block_.name());
  ASSERT_EQ(peer.Ask("cache " + appInfo->appId), "ok");
  ASSERT_EQ(peer.Ask("update banner 2"), "ok");
  ASSERT_TRUE(Eventually([&] {
    auto latest = cache.latestConfigForId("banner");
    return latest && latest->version == 2;
  }));
  EXPECT_EQ(cache.lockedConfigForId("banner"), locked);
}

}  // namespace
