/*
 * Builds pull requests from settings and checks the JSON they turn into, above all the pull type,
 * task checksum and sign. Settings and an optional data manager go into one of three create
 * functions, for full, key and scene pulls, and the encoded text is parsed back so that the checks
 * see what is sent. System id 10013 changes the result: configured scenes turn full and key pulls
 * into scene pulls, and scene pulls then carry the checksum. The last case follows outcomes from a
 * request to its listener.
 */
#include "konfa/core/internal/net/konfa_request_factory.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include "konfa/core/internal/util/util.h"
#include "konfa_service_settings.h"
#include "tests/support/memory_kv_storage.h"
#include "tests/support/process.h"
#include "tests/support/pull_response.h"

namespace konfa {
namespace {

// EXPECT is used because ASSERT macros need a function returning void. If parsing fails, the
// caller goes on with what was parsed and the message names the cause.
Json::Value Sent(const KonfaRequest& request) {
  Json::Value root;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(request.GetRequestJsonString(), root)) << "request did not encode";
  return root;
}

// Uses the plain system id 10001 and leaves scenes and custom properties unset; tests that need
// the experiment system change the id to 10013 on their copy.
KonfaConfig FullConfig() {
  KonfaConfig config;
  config.app_key = "app-key";
  config.app_id = "app";
  config.system_id = 10001;
  config.target = 3;
  config.logic_environment = "test";
  config.platform = 13;
  config.language = "en";
  config.sdk_version = "0.3.0";
  config.user_id = "u1";
  config.lumid = "device";
  config.app_version = "2.1";
  config.os_version = "12";
  config.bundle_id = "bundle";
  config.host_environment = KN_HOST_ENV_TEST;
  config.is_debug_package = true;
  return config;
}

// A loaded data manager whose cache holds items with these hit sub-task ids.
std::shared_ptr<DataManager> CacheWithHits(const std::vector<std::string>& hits) {
  auto manager = std::make_shared<DataManager>(std::make_shared<KonfaSetting>(KonfaConfig()),
                                               std::make_shared<testing::MemoryKVStorage>());
  manager->Init();
  testing::TestResponse reply;
  for (size_t i = 0; i < hits.size(); ++i) {
    // Distinct keys k0, k1 and so on keep one item from replacing another, which would drop its id
    // from the sum.
    reply.items.push_back({"k" + std::to_string(i), "v"});
    reply.items.back().hit_sub_task_id = hits[i];
  }
  // The generation is read after Init, so the reply is handed in as belonging to the storage now
  // loaded.
  manager->HandleResponseData(testing::DecodedPullResponse(reply), manager->GetStorageGeneration());
  return manager;
}

TEST(KonfaRequestFactoryTest, FillsTheRequestFromTheSettings) {
  KonfaSetting setting(FullConfig());
  // Taken in whole seconds just before the request is built; the tolerance of 2 below allows for
  // the clock moving on in between.
  const int64_t now = GetCurrentTimeMs() / 1000;
  auto full = CreateFullRequest(setting, 0, {{"p", "1"}}, {}, nullptr);
  const Json::Value sent = Sent(*full);
  EXPECT_EQ(sent["systemID"].asInt(), 10001);
  EXPECT_EQ(sent["appID"].asString(), "app");
  EXPECT_EQ(sent["target"].asInt(), 3);
  EXPECT_NEAR(sent["timestamp"].asInt64(), now, 2);
  // The type follows the kind of pull: 4 for full, 3 for keys and 2 for scenes.
  EXPECT_EQ(sent["pullType"].asInt(), 4);
  EXPECT_EQ(sent["env"].asString(), "test");
  // No data manager was passed, so there is neither a stored context nor cached items to sum, and
  // both texts are sent empty.
  EXPECT_EQ(sent["context"].asString(), "");
  EXPECT_EQ(sent["taskChecksum"].asString(), "");
  EXPECT_EQ(sent["sign"].asString().size(), 32u);
  const Json::Value& params = sent["pullParams"];
  EXPECT_TRUE(params["isDebugPackage"].asBool());
  EXPECT_EQ(params["customProperties"]["p"].asString(), "1");
  // The members must be absent, not empty: further down an empty groupIDs list is a case of its
  // own.
  EXPECT_FALSE(params.isMember("groupIDs"));
  EXPECT_FALSE(params.isMember("keys"));
  const Json::Value& properties = params["properties"];
  EXPECT_EQ(properties["platform"].asInt(), 13);
  EXPECT_EQ(properties["language"].asString(), "en");
  EXPECT_EQ(properties["sdkVersion"].asString(), "0.3.0");
  EXPECT_EQ(properties["guid"].asString(), "u1");
  EXPECT_EQ(properties["lumid"].asString(), "device");
  EXPECT_EQ(properties["appVersion"].asString(), "2.1");
  EXPECT_EQ(properties["osVersion"].asString(), "12");
  EXPECT_EQ(properties["bundleId"].asString(), "bundle");
  EXPECT_EQ(full->GetHostEnvironment(), KN_HOST_ENV_TEST);
  EXPECT_EQ(full->GetUserId(), "u1");
  EXPECT_EQ(full->GetEnv(), "test");
  EXPECT_EQ(full->trigger_type(), 0);

  auto keys = CreateRequestByKeys(setting, {"a", "b"}, {}, {}, nullptr);
  EXPECT_EQ(keys->GetPullType(), 3);
  EXPECT_EQ(keys->GetKeys(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Sent(*keys)["pullParams"]["keys"].size(), 2u);
  auto scenes = CreateBatchRequest(setting, {5, 6}, {}, {}, nullptr);
  const Json::Value groups = Sent(*scenes)["pullParams"]["groupIDs"];
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[1].asInt64(), 6);
}

// The sign is the MD5 of the documented text, checked with python3's
// hashlib over the values the request carries.
TEST(KonfaRequestFactoryTest, SignIsTheDigestOfTheDocumentedInput) {
  if (!ka::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 not found";
  KonfaConfig experiment = FullConfig();
  experiment.system_id = 10013;
  experiment.zel_biz_settings.scene_ids = {9};
  // The two configurations give different pull types for the same call: 3 for the plain system, 2
  // for the experiment one with its scene. The digest therefore has to use the type that is sent,
  // not the one asked for.
  for (const KonfaConfig& config : {FullConfig(), experiment}) {
    KonfaSetting setting(config);
    auto request = CreateRequestByKeys(setting, {"k"}, {}, {}, nullptr);
    const Json::Value sent = Sent(*request);
    // The first six arguments are joined by "$", then come another "$", the sign word and the
    // application key, with nothing between the last two. For the plain system the text starts
    // "10001$app$3$test$", followed by the timestamp and "u1".
    const auto result = ka::testing::RunPython(
        "import sys, hashlib\n"
        "sys.stdout.write(hashlib.md5('$'.join(sys.argv[1:7]).encode() + b'$' +"
        " sys.argv[7].encode() + sys.argv[8].encode()).hexdigest())\n",
        {std::to_string(sent["systemID"].asInt()), sent["appID"].asString(),
         std::to_string(sent["pullType"].asInt()), sent["env"].asString(),
         std::to_string(sent["timestamp"].asInt64()),
         sent["pullParams"]["properties"]["guid"].asString(), build_settings::kPullSignWord,
         config.app_key});
    ASSERT_EQ(result.exit_code, 0);
    EXPECT_EQ(sent["sign"].asString(), result.output) << "system " << config.system_id;
  }
  // Only the application key differs: only the sign differs.
  KonfaSetting setting(FullConfig());
  auto request = CreateFullRequest(setting, 4, {}, {}, nullptr);
  // Both signs are computed over the same request object, so the timestamp is equal and cannot be
  // what makes them differ.
  EXPECT_NE(GeneratePullSign(request->pull_request(), "app-key"),
            GeneratePullSign(request->pull_request(), "other-key"));
  EXPECT_EQ(GeneratePullSign(request->pull_request(), "app-key"), request->pull_request().sign.value);
}

TEST(KonfaRequestFactoryTest, TaskChecksumSumsHitIdsThatFit32Bits) {
  // Ids are read as leading integers: blanks and a sign are accepted, reading stops at the first
  // other character, and no digits add nothing, so " \t7abc" and "+8" give 15. An id beyond 32
  // bits adds nothing. The sum itself wraps at 32 bits, and a result of 0 or less gives an empty
  // text: 2147483647 twice plus 2 is 4294967296, which wraps to 0, while -2147483648 twice also
  // wraps to 0 and the following 5 gives "5".
  const struct {
    std::vector<std::string> hits;
    const char* expected;
  } cases[] = {
      {{"12", "30", ""}, "42"},
      {{}, ""},
      {{" \t7abc", "+8"}, "15"},
      {{"-5", "10"}, "5"},
      {{"abc", "-", "3"}, "3"},
      {{"2147483647"}, "2147483647"},
      {{"2147483648", "1"}, "1"},          // does not fit: adds nothing
      {{"-2147483649", "4"}, "4"},
      {{"99999999999999999999", "2"}, "2"},
      {{"2147483647", "1"}, ""},           // wraps negative
      {{"2147483647", "2147483647", "2"}, ""},  // wraps to 0
      {{"-2147483648", "-2147483648", "5"}, "5"},
      {{"-3"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::shared_ptr<const KonfaData>> items;
    for (const std::string& hit : c.hits) {
      auto item = std::make_shared<KonfaData>("k");
      item->report.hitSubTaskID.value = hit;
      items.push_back(item);
    }
    EXPECT_EQ(ComputeTaskChecksum(items), c.expected) << ::testing::PrintToString(c.hits);
  }
}

TEST(KonfaRequestFactoryTest, ChecksumGoesWithFullPullsAndExperimentScenePulls) {
  // The ids sum to 12 + 30 = 42, the empty one adding nothing, so "42" below means that this cache
  // was used.
  const auto cache = CacheWithHits({"12", "30", ""});
  KonfaConfig experiment = FullConfig();
  experiment.system_id = 10013;
  KonfaSetting plain_setting(FullConfig());
  KonfaSetting experiment_setting(experiment);
  EXPECT_EQ(Sent(*CreateFullRequest(plain_setting, 4, {}, {}, cache.get()))["taskChecksum"], "42");
  EXPECT_EQ(Sent(*CreateBatchRequest(plain_setting, {5}, {}, {}, cache.get()))["taskChecksum"],
            "");
  EXPECT_EQ(
      Sent(*CreateBatchRequest(experiment_setting, {5}, {}, {}, cache.get()))["taskChecksum"],
      "42");
  // The experiment setting has no scene ids here, so this stays a key pull and goes without a
  // checksum.
  EXPECT_EQ(Sent(*CreateRequestByKeys(experiment_setting, {"k"}, {}, {}, cache.get()))
                ["taskChecksum"],
            "");
  // The temporary manager lives until the end of the full expression, long enough for the raw
  // pointer taken from it.
  EXPECT_EQ(Sent(*CreateFullRequest(plain_setting, 4, {}, {}, CacheWithHits({}).get()))
                ["taskChecksum"],
            "");
}

TEST(KonfaRequestFactoryTest, ExperimentSystemSendsItsScenesAndParameters) {
  KonfaConfig with_scenes = FullConfig();
  with_scenes.system_id = 10013;
  with_scenes.zel_biz_settings.scene_ids = {7, 8};
  with_scenes.zel_biz_settings.config_type = 3;
  with_scenes.zel_biz_settings.zel_sdk_version = "z1";
  with_scenes.zel_biz_settings.extra_params = {{"e", "1"}};
  with_scenes.zel_biz_settings.model_params = {{"m", "2"}};
  KonfaConfig without_scenes = with_scenes;
  without_scenes.zel_biz_settings.scene_ids.clear();
  // Keeps the scenes and parameters but not the experiment system id, which shows that they are
  // ignored for another system.
  KonfaConfig plain = with_scenes;
  plain.system_id = 10001;
  const KonfaSetting a(with_scenes), b(without_scenes), c(plain);
  // With scenes 7 and 8 set, full and key pulls both become type 2 with those ids, and the
  // requested keys are left out. Without scenes, a scene pull keeps type 2 but sends an empty list
  // in place of the caller's 5 and 6, while full and key pulls keep types 4 and 3.
  const struct {
    const char* name;
    std::unique_ptr<KonfaRequest> request;
    int pull_type;
    const char* groups;  // styled ids, or nullptr for no member
    bool keys;
  } cases[] = {
      {"full pull with experiment scenes", CreateFullRequest(a, 4, {}, {}, nullptr), 2, "7,8",
       false},
      {"key pull with experiment scenes", CreateRequestByKeys(a, {"k"}, {}, {}, nullptr), 2, "7,8",
       false},
      {"scene pull without experiment scenes", CreateBatchRequest(b, {5, 6}, {}, {}, nullptr), 2,
       "", false},
      {"full pull without experiment scenes", CreateFullRequest(b, 4, {}, {}, nullptr), 4, nullptr,
       false},
      {"key pull without experiment scenes", CreateRequestByKeys(b, {"k"}, {}, {}, nullptr), 3,
       nullptr, true},
      {"other system", CreateFullRequest(c, 4, {}, {}, nullptr), 4, nullptr, false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    const Json::Value sent = Sent(*t.request);
    EXPECT_EQ(sent["pullType"].asInt(), t.pull_type);
    const Json::Value& params = sent["pullParams"];
    EXPECT_EQ(params.isMember("groupIDs"), t.groups != nullptr);
    // An empty groups text stands for a member that is present with no ids, and nullptr for no
    // member, so the ids are joined and compared in the first case alone.
    if (t.groups != nullptr) {
      std::string ids;
      for (const auto& id : params["groupIDs"]) ids += (ids.empty() ? "" : ",") + id.asString();
      EXPECT_EQ(ids, t.groups);
    }
    EXPECT_EQ(params.isMember("keys"), t.keys);
    // The sign covers the final pull type.
    EXPECT_EQ(sent["sign"].asString(),
              GeneratePullSign(t.request->pull_request(), with_scenes.app_key));
    const bool experiment = sent["systemID"].asInt() == 10013;
    EXPECT_EQ(sent.isMember("systemBizParams"), experiment);
    if (experiment) {
      EXPECT_EQ(sent["configType"].asInt(), 3);
      // The names change on the way out: model_params is sent as model_server_params and
      // zel_sdk_version as sdk_version.
      const Json::Value& zel = sent["systemBizParams"]["zelBizParams"];
      EXPECT_EQ(zel["sdk_version"].asString(), "z1");
      EXPECT_EQ(zel["extra_params"]["e"].asString(), "1");
      EXPECT_EQ(zel["model_server_params"]["m"].asString(), "2");
    }
  }
}

// Success and failure go into one list, so its length is the total number of reports and its order
// shows which came first.
class Listener : public IRequestSingleResultListener {
 public:
  void OnSuccess(int32_t code, std::vector<std::shared_ptr<KonfaData>>) override {
    codes.push_back(code);
  }
  void OnFail(int32_t code) override { codes.push_back(code); }
  std::vector<int> codes;
};

TEST(KonfaRequestFactoryTest, ARequestReportsOnceAndNotToAListenerThatIsGone) {
  KonfaSetting setting(FullConfig());
  auto listener = std::make_shared<Listener>();
  auto request = CreateRequestByKeys(setting, {"k"}, {}, listener, nullptr);
  // The first outcome settles the request: 103 is reported, and the success and the second failure
  // after it must reach nobody.
  request->OnRequestFail(103);
  request->OnRequestSuccess(0, {});
  request->OnRequestFail(500);
  EXPECT_EQ(listener->codes, std::vector<int>{103});

  // The request holds its listener weakly: once the host lets go, the
  // listener is gone and its outcome reaches nothing (the address
  // sanitizer build would catch a call into the freed listener).
  auto gone = std::make_shared<Listener>();
  // Watches the listener without owning it, so it expires on reset unless the request holds a
  // strong reference.
  const std::weak_ptr<Listener> watch = gone;
  auto orphan = CreateRequestByKeys(setting, {"k"}, {}, gone, nullptr);
  gone.reset();
  EXPECT_TRUE(watch.expired()) << "the request keeps its listener alive";
  orphan->OnRequestSuccess(0, {});
  orphan->OnRequestFail(500);
}

}  // namespace
}  // namespace konfa
