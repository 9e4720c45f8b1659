// The flat C interface as a host drives it, against the local
// configuration service on the build's own development addresses (the C
// interface injects no network): one test of this program at a time.
#include "konfa/konfa_c_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "konfa/c_api/kn_service_bridge.h"
#include "konfa/konfa_mgr.h"
#include "tests/support/dev_config_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watchdog.h"

namespace {

using ka::testing::ConfigService;
using std::chrono::seconds;

// What the host's callbacks saw, as text; safe for the network threads.
class Calls {
 public:
  void Add(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    cv_.notify_all();
  }
  // Counts all events since construction, not since the last wait, so a second wait on the same
  // object must pass the running total. False means the timeout passed first.
  bool WaitFor(size_t count, seconds timeout = seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }
  // Returns a copy, so a test can compare it while network threads go on adding.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

// The cast is unchecked: a callback that uses this must be registered with a Calls as its user
// data. The probed callbacks further down take a SwitchingHost instead.
Calls& CallsOf(void* user_data) { return *static_cast<Calls*>(user_data); }

// Frees a record the way a host does: each string, then the record.
void FreeFields(KNData& data) {
  // Fields that are null need no test, since free does nothing with a null pointer.
  for (char* text : {data.key, data.value, data.exp_data, data.condition_id, data.debug_info}) {
    std::free(text);
  }
}

// "key=value", or "null"; frees the record.
std::string Take(KNData* data) {
  if (data == nullptr) return "null";
  // Copies the text before anything is freed. Key and value must both be set in a record that is
  // not null, because a std::string cannot be built from a null pointer.
  const std::string text = std::string(data->key) + "=" + data->value;
  FreeFields(*data);
  std::free(data);
  return text;
}

// Joins the keys with commas and frees the map. An empty map gives "" and a null one "null", so
// the two stay distinct in the events.
std::string TakeMap(KNDataMap* map) {
  if (map == nullptr) return "null";
  std::string text;
  for (int32_t i = 0; i < map->count; ++i) {
    text += std::string(i ? "," : "") + map->pairs[i].key;
    std::free(map->pairs[i].key);
    // The record sits inside its pair, so only its strings are freed here; the record itself goes
    // with the pairs array.
    FreeFields(map->pairs[i].data);
  }
  std::free(map->pairs);
  std::free(map);
  return text;
}

// Writes both numbers into the event, so a plain success reads "pull 0 0".
void OnPull(int code, int second, void* user_data) {
  CallsOf(user_data).Add("pull " + std::to_string(code) + " " + std::to_string(second));
}
// The callback owns the record it is handed, and Take frees it once its text is copied.
void OnItem(int code, KNData* data, void* user_data) {
  CallsOf(user_data).Add("item " + std::to_string(code) + " " + Take(data));
}
void OnMap(int code, KNDataMap* map, void* user_data) {
  CallsOf(user_data).Add("map " + std::to_string(code) + " " + TakeMap(map));
}
void OnSwitch(int code, void* user_data) {
  CallsOf(user_data).Add("switch " + std::to_string(code));
}

void OnInit(int code, void* user_data) { CallsOf(user_data).Add("init " + std::to_string(code)); }
void OnAdd(const char* key, KNData* data, void* user_data) {
  CallsOf(user_data).Add(std::string("add ") + key + " " + Take(data));
}
// Both records belong to the callback and each is taken exactly once. The event reads "change",
// the key, the old pair, then the new pair.
void OnChange(const char* key, KNData* old_data, KNData* new_data, void* user_data) {
  const std::string old_text = Take(old_data);
  CallsOf(user_data).Add(std::string("change ") + key + " " + old_text + " " + Take(new_data));
}
void OnBiz(const char*, void* user_data) { CallsOf(user_data).Add("biz"); }
void OnAll(void* user_data) { CallsOf(user_data).Add("all"); }
void OnDelete(const char* key, void* user_data) {
  CallsOf(user_data).Add(std::string("delete ") + key);
}

// The fields are filled by position: five user data pointers, then the six functions. All five
// point to the same Calls, so every kind of event lands in one list whose order can be checked.
// That Calls must live as long as the listener is registered.
KNEventListener ListenerFor(Calls* calls) {
  return KNEventListener{calls,  calls,     calls,  calls,  calls,    &OnInit,
                         &OnAdd, &OnChange, &OnBiz, &OnAll, &OnDelete};
}

// Log lines, and how many came after the service was destroyed.
struct LogLines {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> lines;
  // Atomic, because OnLog reads it before it takes the mutex while the test thread sets it.
  std::atomic<bool> destroyed{false};
  std::atomic<int> late{0};

  bool Contains(const std::string& needle) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& line : lines) {
      if (line.second.find(needle) != std::string::npos) return true;
    }
    return false;
  }
};

void OnLog(int level, const char* line, void* user_data) {
  auto& log = *static_cast<LogLines*>(user_data);
  // A late line is counted and still recorded, so its text can be looked at when the count is not
  // zero.
  if (log.destroyed) ++log.late;
  std::lock_guard<std::mutex> lock(log.mutex);
  log.lines.emplace_back(level, line);
}

// The sample configuration's items as "key=value", in the order its
// answer lists them (the order of the events).
const char kWelcome[] = "welcome.text=Hello";
const char kLimit[] = "limit.count=42";
const char kBanner[] =
    R"(res.banner={"id":"banner","md5":"0123456789abcdef0123456789abcdef","version":"3"})";
// Three additions, one deletion, then the two closing events: six in all. The tests below wait for
// 6, or for 7 where the listener is also told of the load.
const std::vector<std::string> kFirstPullEvents = {std::string("add welcome.text ") + kWelcome,
                                                   std::string("add limit.count ") + kLimit,
                                                   std::string("add res.banner ") + kBanner,
                                                   "delete old.flag", "biz", "all"};

// Each test gets its own temporary directory, which holds the store. Tests call StartService first
// and Initialised next, since Initialised does not start the service and LastPull reads from it.
class KonfaCApiTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The handle goes first, then the network tasks are waited for, all while service_ and dir_
    // still exist: members are destroyed only after TearDown. A test that destroys the handle
    // itself must set handle_ to null.
    if (handle_ != nullptr) KNService_Destroy(handle_);
    EXPECT_TRUE(KNService_WaitForNetworkTasks(30000));
  }

  void StartService() { service_ = ka::testing::StartDevConfigService(dir_); }

  // A service initialised with the defaults and the test application; the
  // records passed in are gone once it returns.
  KNService* Initialised(const KNEventListener* listener_before_init = nullptr,
                         LogLines* log = nullptr, int32_t system_id = 10013) {
    handle_ = KNService_Create();
    // Added between Create and Init, so the listener is there when Init loads the stored items.
    if (listener_before_init) KNService_AddEventListener(handle_, listener_before_init);
    KNConfig config;
    KNConfig_Init(&config);
    config.app_id = ka::testing::kTestAppId;
    config.app_key = ka::testing::kTestAppKey;
    config.user_id = "user-1";
    config.sdk_version = "9.9.9";
    config.system_id = system_id;
    const std::string root = dir_.Join("store");
    // Without a LogLines both the user data and the function are null, and Init must still
    // succeed.
    EXPECT_TRUE(KNService_Init(handle_, root.c_str(), &config, log, log ? &OnLog : nullptr));
    return handle_;
  }

  // Runs one full pull and waits for its callback.
  std::string FullPull(const char* params = nullptr) {
    // The library is given the address of this local, so the wait below also keeps it alive until
    // the callback has run.
    Calls done;
    EXPECT_TRUE(KNService_RequestFullRemoteData(handle_, params, &done, &OnPull));
    EXPECT_TRUE(done.WaitFor(1));
    // A pull that timed out gives "", which fails the caller's comparison instead of indexing an
    // empty list.
    return done.Events().empty() ? "" : done.Events()[0];
  }

  // Gives the "pull" member of the newest request, or a null value when none was sent. Wait for
  // the pull's callback before calling this, or an earlier request may still be the last one.
  Json::Value LastPull() {
    const std::vector<Json::Value> requests = service_->Requests();
    return requests.empty() ? Json::Value() : requests.back()["pull"];
  }

  // Declared before service_, so it is destroyed after it.
  ka::testing::TempDir dir_;
  std::unique_ptr<ConfigService> service_;
  KNService* handle_ = nullptr;
};

TEST(KonfaCApiRecordsTest, InitialisersFillTheDefaults) {
  KNConfig config;
  // Fills the record with a nonzero pattern first, so a field the initialiser leaves out cannot
  // pass for a zero or null default.
  std::memset(&config, 0x5a, sizeof(config));
  KNConfig_Init(&config);
  EXPECT_EQ(config.system_id, 10013);
  EXPECT_EQ(config.target, 0);
  EXPECT_EQ(config.start_flags, 0);
  EXPECT_EQ(config.update_interval, 14400);
  EXPECT_EQ(config.platform, 13);
  EXPECT_EQ(config.host_environment, 0);
  ASSERT_NE(config.logic_environment, nullptr);
  // This one defaults to an empty string, while the strings in the loop below default to null.
  EXPECT_STREQ(config.logic_environment, "");
  for (const char* text : {config.app_key, config.app_id, config.language, config.sdk_version,
                           config.user_id, config.lumid, config.app_version, config.os_version,
                           config.bundle_id}) {
    EXPECT_EQ(text, nullptr);
  }
  const KNZelBizSettings& zel = config.zel_biz_settings;
  EXPECT_EQ(zel.scene_ids, nullptr);
  EXPECT_EQ(zel.config_type, 0);
  EXPECT_EQ(zel.zel_sdk_version, nullptr);
  EXPECT_EQ(zel.model_params, nullptr);
  EXPECT_EQ(zel.extra_params, nullptr);

  KNZelBizSettings settings;
  std::memset(&settings, 0x5a, sizeof(settings));
  KNZelBizSettings_Init(&settings);
  EXPECT_EQ(settings.scene_ids, nullptr);
  EXPECT_EQ(settings.config_type, 0);
  // A null record is accepted and nothing is written.
  KNConfig_Init(nullptr);
  KNZelBizSettings_Init(nullptr);
}

TEST(KonfaCApiRecordsTest, SdkVersionIsOneLastingText) {
  KNService* service = KNService_Create();
  const char* first = KNService_GetSDKVersion(service);
  EXPECT_STREQ(first, "0.3.0");
  // Compares the pointers, not the text: both calls must return the same address.
  EXPECT_EQ(KNService_GetSDKVersion(service), first);
  KNService_Destroy(service);
  EXPECT_STREQ(first, "0.3.0") << "still valid after the service is gone";
  EXPECT_EQ(KNService_GetSDKVersion(nullptr), nullptr);
}

// Nothing here needs the network: every call returns before reaching it.
TEST(KonfaCApiRecordsTest, NullArgumentsReturnAtOnceWithoutCallbacks) {
  // Shared by every call in this test, so the single check at the end covers all the callbacks.
  Calls calls;
  KNConfig config;
  KNConfig_Init(&config);
  KNZelBizSettings settings;
  KNZelBizSettings_Init(&settings);
  const KNEventListener listener = ListenerFor(&calls);

  // First half: every function gets a null service with otherwise usable arguments, and none may
  // touch the service.
  EXPECT_FALSE(KNService_Init(nullptr, "/tmp", &config, &calls, nullptr));
  EXPECT_FALSE(KNService_GetKonfaDataByKey(nullptr, "k", &calls, &OnItem));
  EXPECT_EQ(KNService_SyncGetKonfaDataByKey(nullptr, "k"), nullptr);
  EXPECT_FALSE(KNService_GetKonfaAllDataMap(nullptr, &calls, &OnMap));
  EXPECT_EQ(KNService_SyncGetKonfaAllDataMap(nullptr), nullptr);
  EXPECT_FALSE(KNService_RequestFullRemoteData(nullptr, "{}", &calls, &OnPull));
  EXPECT_FALSE(KNService_RequestBatchRemoteDataByScene(nullptr, 5, "{}", &calls, &OnPull));
  EXPECT_FALSE(KNService_RequestBatchRemoteDataByScenes(nullptr, "[5]", "{}", &calls, &OnPull));
  EXPECT_FALSE(KNService_RequestRemoteDataByKeys(nullptr, "[\"k\"]", "{}", &calls, &OnPull));
  EXPECT_FALSE(KNService_RequestSingleRemoteDataByKey(nullptr, "k", "{}", &calls, &OnPull));
  EXPECT_FALSE(KNService_SwitchEnvironment(nullptr, "e", &calls, &OnSwitch));
  EXPECT_FALSE(KNService_SwitchHostEnvironment(nullptr, 1, &calls, &OnSwitch));
  EXPECT_FALSE(KNService_SwitchUserId(nullptr, "u", &calls, &OnSwitch));
  KNService_SetZelBizSettings(nullptr, &settings);
  KNService_AddEventListener(nullptr, &listener);
  KNService_RemoveEventListener(nullptr, &listener);
  KNService_Destroy(nullptr);

  KNService* service = KNService_Create();
  ASSERT_NE(service, nullptr);
  // Second half: the service is real and a required argument is null. The service is never
  // initialised here, yet no 501 is reported, so the argument check comes before that answer.
  EXPECT_FALSE(KNService_Init(service, nullptr, &config, nullptr, nullptr));
  EXPECT_FALSE(KNService_Init(service, "/tmp", nullptr, nullptr, nullptr));
  EXPECT_FALSE(KNService_GetKonfaDataByKey(service, nullptr, &calls, &OnItem));
  EXPECT_EQ(KNService_SyncGetKonfaDataByKey(service, nullptr), nullptr);
  EXPECT_FALSE(KNService_RequestSingleRemoteDataByKey(service, nullptr, "{}", &calls, &OnPull));
  EXPECT_FALSE(KNService_SwitchEnvironment(service, nullptr, &calls, &OnSwitch));
  EXPECT_FALSE(KNService_SwitchUserId(service, nullptr, &calls, &OnSwitch));
  KNService_SetZelBizSettings(service, nullptr);
  KNService_AddEventListener(service, nullptr);
  KNService_RemoveEventListener(service, nullptr);
  KNService_Destroy(service);
  EXPECT_TRUE(calls.Events().empty());
}

// Before Init the facade answers 501 at once, through the C callbacks.
TEST(KonfaCApiRecordsTest, CallsBeforeInitReport501) {
  KNService* service = KNService_Create();
  Calls calls;
  // The return value does not tell whether the callback runs: the pull and the single read return
  // true, the map and the switch return false, and all four report 501.
  EXPECT_TRUE(KNService_RequestFullRemoteData(service, nullptr, &calls, &OnPull));
  EXPECT_TRUE(KNService_GetKonfaDataByKey(service, "k", &calls, &OnItem));
  EXPECT_FALSE(KNService_GetKonfaAllDataMap(service, &calls, &OnMap));
  EXPECT_FALSE(KNService_SwitchUserId(service, "u", &calls, &OnSwitch));
  // No wait is needed, as the callbacks have run by the time each call returns. "map 501 " ends in
  // a blank because the callback got an empty map rather than a null one.
  EXPECT_EQ(calls.Events(),
            (std::vector<std::string>{"pull 501 0", "item 501 null", "map 501 ", "switch 501"}));
  KNDataMap* map = KNService_SyncGetKonfaAllDataMap(service);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->count, 0);
  std::free(map);
  KNService_Destroy(service);
}

TEST_F(KonfaCApiTest, DefaultConfigSendsNoPullAndPullsCarryTheirParams) {
  StartService();
  LogLines log;
  Initialised(nullptr, &log);
  // Of the five members, the string passes as it is and the numbers become text, 5 as "5" and 0.25
  // as "0.25". The boolean and the nested object are left out.
  EXPECT_EQ(FullPull(R"({"a":"x","b":true,"n":5,"f":0.25,"o":{"p":1}})"), "pull 0 0");
  ASSERT_EQ(service_->Requests().size(), 1u) << "Init with start flags 0 sends nothing";
  const Json::Value pull = LastPull();
  Json::Value expected(Json::objectValue);
  expected["a"] = "x";
  expected["n"] = "5";
  expected["f"] = "0.25";
  EXPECT_EQ(pull["pullParams"]["customProperties"], expected);
  // The pull carries the library's own version, not the "9.9.9" that Initialised put in the
  // config.
  EXPECT_EQ(pull["pullParams"]["properties"]["sdkVersion"].asString(), "0.3.0");
  EXPECT_EQ(pull["pullParams"]["properties"]["platform"].asInt(), 13);
  EXPECT_EQ(pull["systemID"].asInt(), 10013);

  EXPECT_TRUE(log.Contains("KonfaService init success"));
  EXPECT_FALSE(log.Contains(ka::testing::kTestAppKey));
  // Taken only after the Contains calls, which lock the same mutex; std::mutex is not recursive,
  // so calling them under this lock would be wrong.
  std::lock_guard<std::mutex> lock(log.mutex);
  for (const auto& [level, line] : log.lines) {
    EXPECT_GE(level, 0);
    EXPECT_LE(level, 4);
  }
}

TEST_F(KonfaCApiTest, ReadsHandTheHostHeapRecords) {
  StartService();
  Initialised();
  // The store is new in each test, so before the first pull there is nothing to read.
  KNData* absent = KNService_SyncGetKonfaDataByKey(handle_, "welcome.text");
  EXPECT_EQ(absent, nullptr);
  ASSERT_EQ(FullPull(), "pull 0 0");

  KNData* item = KNService_SyncGetKonfaDataByKey(handle_, "welcome.text");
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->key, "welcome.text");
  EXPECT_STREQ(item->value, "Hello");
  EXPECT_EQ(item->switch_state, 1);
  EXPECT_STREQ(item->exp_data, "exp-a");
  EXPECT_STREQ(item->condition_id, "cond-1");
  ASSERT_NE(item->debug_info, nullptr);
  // Freed by hand here because Take would fold the record into text before its single fields could
  // be checked.
  FreeFields(*item);
  std::free(item);
  EXPECT_EQ(KNService_SyncGetKonfaDataByKey(handle_, "old.flag"), nullptr);

  Calls calls;
  EXPECT_TRUE(KNService_GetKonfaDataByKey(handle_, "limit.count", &calls, &OnItem));
  EXPECT_TRUE(KNService_GetKonfaDataByKey(handle_, "missing", &calls, &OnItem));
  // A null callback is allowed: the read returns true and reports nothing, so four calls give
  // three events.
  EXPECT_TRUE(KNService_GetKonfaDataByKey(handle_, "limit.count", nullptr, nullptr));
  EXPECT_TRUE(KNService_GetKonfaAllDataMap(handle_, &calls, &OnMap));
  ASSERT_TRUE(calls.WaitFor(3));
  // A missing key is reported as code 104 with a null record. The map lists its keys
  // alphabetically, unlike the pull's events, which begin with welcome.text.
  EXPECT_EQ(calls.Events(), (std::vector<std::string>{
                                "item 0 limit.count=42", "item 104 null",
                                "map 0 limit.count,res.banner,welcome.text"}));
  EXPECT_EQ(TakeMap(KNService_SyncGetKonfaAllDataMap(handle_)),
            "limit.count,res.banner,welcome.text");
}

TEST_F(KonfaCApiTest, SceneAndKeyPullsReadTheirJsonLists) {
  StartService();
  // The experiment system sends its own scene ids in every scene pull.
  Initialised(nullptr, nullptr, 10001);
  // Sends one pull, waits for it and gives the list it carried as text.
  const auto sent = [&](const char* member, const auto& send) {
    // Each pull is waited for before the next is sent, because LastPull looks only at the newest
    // request.
    Calls done;
    EXPECT_TRUE(send(&done));
    EXPECT_TRUE(done.WaitFor(1));
    const Json::Value pull = LastPull();
    std::string text;
    // A list missing from the pull reads as a null value with no elements and gives "". That is
    // also the result for an empty list.
    for (const Json::Value& element : pull["pullParams"][member]) {
      text += (text.empty() ? "" : ",") + element.asString();
    }
    return text;
  };
  EXPECT_EQ(sent("groupIDs",
                 [&](Calls* done) {
                   return KNService_RequestBatchRemoteDataByScene(handle_, 5, nullptr, done,
                                                                  &OnPull);
                 }),
            "5");
  // Only whole numbers count as scene ids: "x", 7.5 and [6] are dropped. The last number is 2^53 +
  // 1, which a double cannot hold, so it arrives unchanged only if it stays an integer all the
  // way.
  EXPECT_EQ(sent("groupIDs",
                 [&](Calls* done) {
                   return KNService_RequestBatchRemoteDataByScenes(
                       handle_, R"([5, "x", 7.5, [6], 9007199254740993])", nullptr, done, &OnPull);
                 }),
            "5,9007199254740993");
  // Not an array: the pull still goes out, with no scene.
  EXPECT_EQ(sent("groupIDs",
                 [&](Calls* done) {
                   return KNService_RequestBatchRemoteDataByScenes(handle_, "not json", nullptr,
                                                                   done, &OnPull);
                 }),
            "");
  // Keys are read by another rule than scenes: the string stays, the number 12 becomes "12", and
  // the nested list is dropped.
  EXPECT_EQ(sent("keys",
                 [&](Calls* done) {
                   return KNService_RequestRemoteDataByKeys(
                       handle_, R"(["limit.count", ["x"], 12])", R"({"k":"v"})", done, &OnPull);
                 }),
            "limit.count,12");
  EXPECT_EQ(LastPull()["pullParams"]["customProperties"]["k"].asString(), "v");
  EXPECT_EQ(sent("keys",
                 [&](Calls* done) {
                   return KNService_RequestSingleRemoteDataByKey(handle_, "res.banner", nullptr,
                                                                 done, &OnPull);
                 }),
            "res.banner");
  EXPECT_EQ(service_->Requests().size(), 5u);

  // An empty key list is refused by the client: true, but no callback.
  Calls refused;
  // The only element is a nested list, which is dropped as above, so no key is left.
  EXPECT_TRUE(KNService_RequestRemoteDataByKeys(handle_, "[[1]]", nullptr, &refused, &OnPull));
  // This full pull gives a callback of the refused one time to show up. The count then goes from 5
  // to 6, so the refused pull never reached the service.
  EXPECT_EQ(FullPull(), "pull 0 0");
  EXPECT_TRUE(refused.Events().empty());
  EXPECT_EQ(service_->Requests().size(), 6u);
}

TEST_F(KonfaCApiTest, ExperimentSettingsReachTheNextPull) {
  StartService();
  Initialised();
  {
    // The record lives only in this block, so the later pull must work from what the service took
    // over during the call.
    KNZelBizSettings settings;
    KNZelBizSettings_Init(&settings);
    settings.config_type = 3;
    settings.zel_sdk_version = "zel-2";
    // The null member is left out of the pull, and the number in extra_params arrives as the text
    // "2".
    settings.model_params = R"({"m":"1","skip":null})";
    settings.extra_params = R"({"e":2})";
    KNService_SetZelBizSettings(handle_, &settings);
  }
  ASSERT_EQ(FullPull(), "pull 0 0");
  const Json::Value pull = LastPull();
  EXPECT_EQ(pull["configType"].asInt(), 3);
  const Json::Value& zel = pull["systemBizParams"]["zelBizParams"];
  EXPECT_EQ(zel["sdk_version"].asString(), "zel-2");
  EXPECT_EQ(zel["model_server_params"]["m"].asString(), "1");
  EXPECT_FALSE(zel["model_server_params"].isMember("skip"));
  EXPECT_EQ(zel["extra_params"]["e"].asString(), "2");
}

TEST_F(KonfaCApiTest, EachRecordGetsEachEventOnce) {
  StartService();
  Initialised();
  Calls a_calls, b_calls;
  const KNEventListener a = ListenerFor(&a_calls);
  const KNEventListener b = ListenerFor(&b_calls);
  KNService_AddEventListener(handle_, &a);
  KNService_AddEventListener(handle_, &b);
  // Taking a out and adding it again must neither double its events nor tell it of the load a
  // second time.
  KNService_RemoveEventListener(handle_, &a);
  KNService_AddEventListener(handle_, &a);
  ASSERT_EQ(FullPull(), "pull 0 0");
  // Seven events: "init 0" and the six of the first pull.
  ASSERT_TRUE(a_calls.WaitFor(7));
  // Told at its first addition that the stored items are loaded.
  std::vector<std::string> first = {"init 0"};
  first.insert(first.end(), kFirstPullEvents.begin(), kFirstPullEvents.end());
  EXPECT_EQ(a_calls.Events(), first);
  // Without the load event the same list is what b must have seen.
  first.erase(first.begin());
  EXPECT_EQ(b_calls.Events(), first) << "added second: the adapters were made already";

  // Every record out, a new one in: it alone gets the next pull's events.
  KNService_RemoveEventListener(handle_, &a);
  KNService_RemoveEventListener(handle_, &b);
  Calls c_calls;
  const KNEventListener c = ListenerFor(&c_calls);
  KNService_AddEventListener(handle_, &c);
  ASSERT_EQ(FullPull(), "pull 0 0");
  ASSERT_TRUE(c_calls.WaitFor(6));
  // The items are in the store by now, so the same answer is reported as changes whose old and new
  // values are equal. The deletion is reported again, and c gets no "init 0".
  EXPECT_EQ(c_calls.Events(),
            (std::vector<std::string>{
                std::string("change welcome.text ") + kWelcome + " " + kWelcome,
                std::string("change limit.count ") + kLimit + " " + kLimit,
                std::string("change res.banner ") + kBanner + " " + kBanner, "delete old.flag",
                "biz", "all"}));
  // Still the totals of the first pull: once removed, a and b heard nothing of the second.
  EXPECT_EQ(a_calls.Events().size(), 7u);
  EXPECT_EQ(b_calls.Events().size(), 6u);
  KNService_RemoveEventListener(handle_, &c);
}

TEST_F(KonfaCApiTest, ARecordAddedBeforeInitIsToldTheLoad) {
  StartService();
  Calls calls;
  const KNEventListener listener = ListenerFor(&calls);
  Initialised(&listener);
  // Checked without a wait, because the event is delivered before Init returns.
  EXPECT_EQ(calls.Events(), std::vector<std::string>{"init 0"}) << "by the time Init returned";
  ASSERT_EQ(FullPull(), "pull 0 0");
  ASSERT_TRUE(calls.WaitFor(7));
  KNService_RemoveEventListener(handle_, &listener);
}

TEST_F(KonfaCApiTest, SwitchesReportThroughTheirCallbacks) {
  StartService();
  Initialised();
  Calls calls;
  EXPECT_TRUE(KNService_SwitchEnvironment(handle_, "staging", &calls, &OnSwitch));
  EXPECT_TRUE(KNService_SwitchHostEnvironment(handle_, 1, &calls, &OnSwitch));
  EXPECT_TRUE(KNService_SwitchUserId(handle_, "user-2", &calls, &OnSwitch));
  EXPECT_TRUE(KNService_SwitchUserId(handle_, "user-3", nullptr, nullptr)) << "not reported";
  // Four switches but three events, since the last one was given no callback.
  ASSERT_TRUE(calls.WaitFor(3));
  EXPECT_EQ(calls.Events(), (std::vector<std::string>{"switch 0", "switch 0", "switch 0"}));
  ASSERT_EQ(FullPull(), "pull 0 0");
  const Json::Value pull = LastPull();
  EXPECT_EQ(pull["env"].asString(), "staging");
  // The unreported switch still took effect: the pull carries "user-3", not "user-2".
  EXPECT_EQ(pull["pullParams"]["properties"]["guid"].asString(), "user-3");
}

// A listener of the client itself, registered behind the C records, that
// holds the first event (and with it the client, on the network thread)
// until the test lets it go.
class HoldingListener : public konfa::IDataChangeListener {
 public:
  // Additions and changes can hold the client; the other events pass straight through.
  void OnDataAdd(std::string, konfa::KonfaData) override { Hold(); }
  void OnDataChange(std::string, konfa::KonfaData, konfa::KonfaData) override { Hold(); }
  void OnDataDelete(std::string) override {}
  void OnBizDataUpdate(const std::string&) override {}
  void OnAllDataUpdated() override {}

  bool WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, seconds(30), [&] { return held_; });
  }
  // Sets the flag under the mutex, so a release that comes before the hold begins to wait is not
  // lost.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  void Hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Only the first event is held. Later ones return at once, so a single Release lets the whole
    // delivery go on.
    if (held_) return;
    held_ = true;
    cv_.notify_all();
    // The wait gives up the mutex, which is what lets WaitUntilHeld and Release take it. One
    // condition variable serves both sides, told apart by their flags, and the time limit keeps a
    // failed test from holding the network thread for good.
    cv_.wait_for(lock, seconds(30), [&] { return released_; });
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = false;
  bool released_ = false;
};

// KNService_Destroy while an event is being delivered on the network
// thread: it closes the C records' chain at once (the host may free its
// record), then returns only once that delivery has ended; nothing of the
// answer reaches a C callback after that, nor the log callback.
TEST_F(KonfaCApiTest, DestroyEndsListenerAndLogCallbacks) {
  ka::testing::Watchdog watchdog(seconds(150), "KNService_Destroy during a delivery");
  StartService();
  LogLines log;
  Calls listened;
  // On the heap, so that the test can delete the record while Destroy is still running.
  auto* listener = new KNEventListener(ListenerFor(&listened));
  Initialised(listener, &log);
  // The C handle is the address of the service object, which gives the test access to the client's
  // own listeners.
  auto* service = reinterpret_cast<konfa::KonfaService*>(handle_);
  auto holder = std::make_shared<HoldingListener>();
  // Added after the C record, which has already been given the first item when this listener holds
  // the client.
  service->AddDataChangeListener(holder);
  // The test keeps its own reference to the chain, so it can go on asking IsClosed while the
  // service is being destroyed.
  const std::shared_ptr<konfa::KNListenerChain> chain =
      static_cast<konfa::KNServiceBridge*>(service->event_listeners_)->chain();
  Calls pulled;
  EXPECT_TRUE(KNService_RequestFullRemoteData(handle_, nullptr, &pulled, &OnPull));
  ASSERT_TRUE(holder->WaitUntilHeld());
  EXPECT_EQ(listened.Events().size(), 2u) << "init, then the first item";

  std::atomic<bool> destroy_returned{false};
  // The exchange runs on this thread as the lambda is made, so handle_ is null from here on and
  // TearDown does not destroy the service a second time.
  std::thread destroyer([&, handle = std::exchange(handle_, nullptr)] {
    KNService_Destroy(handle);
    destroy_returned = true;
  });
  while (!chain->IsClosed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  delete listener;  // closed: the record is never touched again
  // The delivery is still held at this point, so Destroy cannot have returned yet.
  EXPECT_FALSE(destroy_returned) << "returned while a callback ran on another thread";
  holder->Release();
  destroyer.join();
  // Set only once Destroy has returned; a log line from then on counts as late. The wait that
  // follows lets leftover network work run out before the counts are checked.
  log.destroyed = true;
  EXPECT_TRUE(KNService_WaitForNetworkTasks(30000));
  EXPECT_EQ(listened.Events().size(), 2u);
  EXPECT_EQ(log.late, 0);
  EXPECT_TRUE(pulled.Events().empty()) << "a pull not answered by Destroy never is";
}

// What the host of the switching test shares with its callbacks. Each
// callback takes the probe, a lock the host threads hold around every call
// into the service (the data callbacks let it go before they call in):
// were a callback ever called under a lock of the library, the thread
// sanitizer would see that lock and the probe taken in both orders.
struct SwitchingHost {
  KNService* handle = nullptr;
  // Recursive, so a callback that runs on a thread already holding the probe does not block on
  // itself.
  std::recursive_mutex probe;
  // Counts every welcome.text event, including those past the limit, so it can end above
  // kListenerSwitches.
  std::atomic<int> listener_switches{0};
  std::atomic<int> switch_callbacks{0};
  Calls pulls;
};
// Each switch from a data callback also starts another pull, whose answer may call back again.
// This limit ends that chain.
constexpr int kListenerSwitches = 10;

SwitchingHost& HostOf(void* user_data) { return *static_cast<SwitchingHost*>(user_data); }

void OnCountedSwitch(int code, void* user_data) {
  SwitchingHost& host = HostOf(user_data);
  std::lock_guard<std::recursive_mutex> lock(host.probe);
  EXPECT_EQ(code, 0);
  ++host.switch_callbacks;
}
void OnProbedPull(int code, int, void* user_data) {
  SwitchingHost& host = HostOf(user_data);
  std::lock_guard<std::recursive_mutex> lock(host.probe);
  // Pulls overlap with switches here, so two codes besides 0 are accepted; any other fails the
  // test.
  EXPECT_TRUE(code == 0 || code == 102 || code == 103) << code;
  host.pulls.Add("pull " + std::to_string(code));
}
// Ignores the code: it exists to take the probe during the load event.
void OnProbedInit(int, void* user_data) {
  std::lock_guard<std::recursive_mutex> lock(HostOf(user_data).probe);
}
// On the network thread: switches the user and pulls again, a bounded
// number of times.
void SwitchOnItem(const char* key, void* user_data) {
  SwitchingHost& host = HostOf(user_data);
  { std::lock_guard<std::recursive_mutex> lock(host.probe); }
  // Reacts to one key only, so an answer with several items causes at most one switch.
  if (std::string(key) != "welcome.text") return;
  // fetch_add hands each event its own number: 0 to 9 switch, and from 10 on they return. Number 4
  // switches to "net-user-1".
  const int n = host.listener_switches.fetch_add(1);
  if (n >= kListenerSwitches) return;
  const std::string user = "net-user-" + std::to_string(n % 3);
  KNService_SwitchUserId(host.handle, user.c_str(), &host, &OnCountedSwitch);
  // Sent without a callback, so these pulls do not show up in host.pulls.
  KNService_RequestFullRemoteData(host.handle, nullptr, nullptr, nullptr);
}
void OnSwitchingAdd(const char* key, KNData* data, void* user_data) {
  // The record is freed before the service is called again; nothing below needs it.
  Take(data);
  SwitchOnItem(key, user_data);
}
void OnSwitchingChange(const char* key, KNData* old_data, KNData* new_data, void* user_data) {
  Take(old_data);
  Take(new_data);
  SwitchOnItem(key, user_data);
}

// Two host threads switch user and environment and pull while the C data
// callbacks switch too on the network thread: no deadlock, every pull and
// switch reports once.
TEST_F(KonfaCApiTest, SwitchesFromDataCallbacksAndHostThreadsNeverDeadlock) {
  ka::testing::Watchdog watchdog(seconds(240), "C switches from callbacks and host threads");
  StartService();
  SwitchingHost host;
  const KNEventListener listener{&host,         &host,           &host,  &host,
                                 &host,         &OnProbedInit,   &OnSwitchingAdd,
                                 &OnSwitchingChange, nullptr,    nullptr, nullptr};
  // host.handle is set only when Initialised returns. The load event comes earlier, but its
  // callback does not use the handle, and data events need a pull, which is sent later.
  host.handle = Initialised(&listener);
  constexpr int kRounds = 8;
  // Each round waits for its own pull (with the probe released, so the
  // callback can take it) while the other thread switches.
  auto run = [&](bool environment) {
    for (int i = 0; i < kRounds; ++i) {
      const size_t before = host.pulls.Events().size();
      {
        std::lock_guard<std::recursive_mutex> lock(host.probe);
        // Even rounds switch to "staging" and odd ones back to "", so every round changes the
        // environment. The other thread goes through three user names.
        if (environment) {
          EXPECT_TRUE(KNService_SwitchEnvironment(host.handle, i % 2 ? "" : "staging", &host,
                                                  &OnCountedSwitch));
        } else {
          const std::string user = "host-user-" + std::to_string(i % 3);
          EXPECT_TRUE(
              KNService_SwitchUserId(host.handle, user.c_str(), &host, &OnCountedSwitch));
        }
        EXPECT_TRUE(KNService_RequestFullRemoteData(host.handle, nullptr, &host, &OnProbedPull));
      }
      // Waits outside the block above, with the probe free again.
      EXPECT_TRUE(host.pulls.WaitFor(before + 1, seconds(60)));
    }
  };
  std::thread users(run, false);
  std::thread environments(run, true);
  users.join();
  environments.join();
  // host.pulls collects the answers of both threads, so after the joins all 2 * 8 = 16 must be in
  // before the totals are checked.
  ASSERT_TRUE(host.pulls.WaitFor(2 * kRounds, seconds(60)));
  // One more answer with no host switch around it: the data callback
  // switches at least once.
  FullPull();
  // The listener and the host are locals that end before TearDown destroys the service, so the
  // record is taken out while both still exist.
  KNService_RemoveEventListener(handle_, &listener);
  EXPECT_GE(host.listener_switches, 1);
  EXPECT_EQ(host.pulls.Events().size(), static_cast<size_t>(2 * kRounds));
  // Sixteen host switches, plus those the data callback really made: with listener_switches at 13
  // only 10 went through, and the total is 26.
  EXPECT_EQ(host.switch_callbacks,
            2 * kRounds + std::min(host.listener_switches.load(), kListenerSwitches));
}

}  // namespace
