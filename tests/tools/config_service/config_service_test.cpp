// The local configuration service itself, through a plain HTTPS client and,
// once, through an independent client made of python3 and the openssl
// command line.
#include "tests/support/config_service.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>

#include "platform/signal_mask.h"
#include "tests/support/json_text.h"
#include "tests/support/process.h"
#include "tests/support/pull_envelope.h"

namespace ka::testing {
namespace {

// The plain HTTP result. A transport failure never becomes a Reply, since Post throws, so status 0
// is only the initial value.
struct Reply {
  int status = 0;
  std::string body;
};

// Gathers keys without regard to order. A duplicate entry would collapse into one, and a response
// without "configs" gives an empty set.
std::set<std::string> Keys(const Json::Value& response) {
  std::set<std::string> keys;
  for (const Json::Value& entry : response["configs"]) keys.insert(entry["key"].asString());
  return keys;
}

// The configuration file has to be written before the service is constructed, because the service
// refuses to start on a broken one. service_ is declared last and so destroyed first, while the
// directory holding its file still exists.
class ConfigServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plain client below writes on this thread.
    platform::BlockBrokenPipeSignalInThisThread();
    config_path_ = dir_.Join("service.json");
    WriteServiceConfig(config_path_, SampleServiceConfig());
    ConfigServiceOptions options;
    options.config_path = config_path_;
    service_ = std::make_unique<ConfigService>(options);
  }

  // Opens a new client, and so a new TLS connection, for each call. The CA must be set or the
  // handshake fails on the test certificate. An HTTP error status is returned as a normal Reply;
  // only a request without an answer throws, which fails the running test.
  Reply Post(const std::string& path, const std::string& body,
             const std::string& content_type = "application/json") {
    httplib::Client client(service_->BaseUrl());
    client.set_ca_cert_path(DevFile("test_ca.pem"));
    httplib::Result result = client.Post(path, body, content_type);
    if (!result) throw std::runtime_error("no answer: " + httplib::to_string(result.error()));
    return Reply{result->status, result->body};
  }

  // A sealed pull and its opened answer.
  OpenedAnswer Pull(const TestPull& pull) {
    // The key made while sealing also opens the answer, so the two steps must share one
    // SealedPull. Any status but 200 throws here; tests that expect another status call Post
    // directly.
    const SealedPull sealed = SealPull(pull.ToJson());
    const Reply reply = Post("/v3/config/pull", sealed.envelope);
    if (reply.status != 200) throw std::runtime_error("status " + std::to_string(reply.status));
    return OpenAnswer(reply.body, sealed.key);
  }

  TempDir dir_;
  std::string config_path_;
  std::unique_ptr<ConfigService> service_;
};

TEST_F(ConfigServiceTest, IndependentClientOpensItsAnswer) {
  if (!HaveProgram("python3") || !HaveProgram("openssl"))
    GTEST_SKIP() << "python3 or openssl missing";
  // Everything on the client side here is python3's standard library and
  // the openssl command line: the service's wire format, not our code.
  const std::string script = R"PY(
import base64, hashlib, http.client, json, secrets, ssl, string, subprocess, sys, time, zlib
port, ca, public_key, app, app_key, word = sys.argv[1:7]
def openssl(args, data):
    return subprocess.run(["openssl"] + args, input=data, stdout=subprocess.PIPE, check=True).stdout
key = "".join(secrets.choice(string.ascii_letters + string.digits) for _ in range(16))
ts, guid = int(time.time()), "py-user"
pull = {"systemID": 10001, "appID": app, "pullType": 2, "env": "", "timestamp": ts, "target": 0,
        "context": "", "taskChecksum": "",
        "pullParams": {"groupIDs": [5], "properties": {"guid": guid}, "isDebugPackage": False}}
pull["sign"] = hashlib.md5(f"10001${app}$2$${ts}${guid}${word}{app_key}".encode()).hexdigest()
ctr = ["-aes-128-ctr", "-K", key.encode().hex(), "-iv", "00" * 16, "-nosalt"]
cipher = openssl(["enc"] + ctr, json.dumps(pull).encode())
wrapped = openssl(["pkeyutl", "-encrypt", "-pubin", "-inkey", public_key,
                   "-pkeyopt", "rsa_padding_mode:pkcs1"], key.encode())
envelope = '{"pull_key":"%s","cipher_text":"%s","public_key_version":1}' % (
    base64.b64encode(wrapped).decode(), base64.b64encode(cipher).decode())
conn = http.client.HTTPSConnection("127.0.0.1", int(port),
                                   context=ssl.create_default_context(cafile=ca))
conn.request("POST", "/v3/config/pull", body=envelope, headers={"Content-Type": "application/json"})
reply = conn.getresponse()
answer = json.loads(reply.read())
plain = openssl(["enc", "-d"] + ctr, base64.b64decode(answer["cipher_text"]))
print(json.dumps({"status": reply.status, "ret_code": answer["ret_code"],
                  "response": json.loads(zlib.decompress(plain, 47))}))
)PY";
  // One script reads both formats: the window size 47 it gives to zlib is 32 + 15, which detects a
  // zlib or a gzip header. The service stays up between the rounds and picks up the changed
  // setting from its file.
  for (const char* compression : {"zlib", "gzip"}) {
    SCOPED_TRACE(compression);
    Json::Value config = SampleServiceConfig();
    config["compression"] = compression;
    WriteServiceConfig(config_path_, config);
    // The argument order must match the unpacking of sys.argv[1:7] in the script: port, CA, public
    // key, application, its key, sign word. In the signed text the application key follows the
    // sign word directly, without a "$" between them.
    const CommandResult run =
        RunPython(script, {std::to_string(service_->port()), DevFile("test_ca.pem"),
                           DevFile("service_key.pub.pem"), kTestAppId, kTestAppKey,
                           konfa::build_settings::kPullSignWord});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const Json::Value result = ParseJsonText(run.output);
    EXPECT_EQ(result["status"].asInt(), 200);
    EXPECT_EQ(result["ret_code"].asInt(), 0);
    // The script asks for group 5 with pullType 2, so it gets the same two items as the "scene 5"
    // case in the next test.
    EXPECT_EQ(Keys(result["response"]), (std::set<std::string>{"welcome.text", "limit.count"}));
  }
  // There is one request per compression, in loop order, so index 1 is the gzip round.
  const auto requests = service_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0]["sign_ok"].asBool());
  EXPECT_EQ(requests[1]["compression"].asString(), "gzip");
}

TEST_F(ConfigServiceTest, PullsSelectTheirItems) {
  // Type 4 takes everything, type 2 the items of the listed scenes, type 3 the listed keys. Scenes
  // add up without repeating an item, an empty scene list selects nothing rather than everything,
  // and an unknown key is left out without an error.
  const struct {
    const char* name;
    int pull_type;
    std::vector<int64_t> scenes;
    std::vector<std::string> keys;
    std::set<std::string> expected;
  } cases[] = {
      {"full", 4, {}, {}, {"welcome.text", "limit.count", "res.banner", "old.flag"}},
      {"scene 5", 2, {5}, {}, {"welcome.text", "limit.count"}},
      {"scenes 6 and 7", 2, {6, 7}, {}, {"limit.count", "res.banner"}},
      {"no scene", 2, {}, {}, {}},
      {"keys", 3, {}, {"res.banner", "old.flag", "missing"}, {"res.banner", "old.flag"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestPull pull;
    pull.pull_type = c.pull_type;
    pull.scenes = c.scenes;
    pull.keys = c.keys;
    const OpenedAnswer answer = Pull(pull);
    EXPECT_EQ(answer.ret_code, 0);
    EXPECT_EQ(Keys(answer.response), c.expected);
  }

  // The entries' wire form.
  const OpenedAnswer full = Pull(TestPull());
  EXPECT_EQ(full.response["msg"].asString(), "ok");
  EXPECT_EQ(full.response["context"].asString(), "context-1");
  EXPECT_FALSE(full.response["isOverwrite"].asBool());
  EXPECT_EQ(full.response["bizData"]["campaign"].asString(), "spring");
  // Indexing by key makes the checks independent of the order of the entries. A missing entry
  // reads as a null value here, so it shows up as failed expectations.
  std::map<std::string, Json::Value> entries;
  for (const Json::Value& entry : full.response["configs"])
    entries[entry["key"].asString()] = entry;

  const Json::Value& welcome = entries["welcome.text"];
  EXPECT_EQ(welcome["op"].asInt(), 1);
  EXPECT_EQ(welcome["report"]["hitSubTaskID"].asString(), "12");
  EXPECT_EQ(welcome["bizContent"]["zel"]["expData"].asString(), "exp-a");
  EXPECT_EQ(welcome["bizContent"]["zel"]["conditionID"].asString(), "cond-1");
  ASSERT_TRUE(welcome["value"].isString());  // JSON text of the value object
  const Json::Value welcome_value = ParseJsonText(welcome["value"].asString());
  EXPECT_EQ(welcome_value["config_value"].asString(), "Hello");
  EXPECT_EQ(welcome_value["config_value_type"].asInt(), 1);
  EXPECT_EQ(welcome_value["switch_state"].asInt(), 1);

  // A JSON value in the file (a resource record) travels as its compact text.
  const Json::Value banner_value = ParseJsonText(entries["res.banner"]["value"].asString());
  EXPECT_EQ(banner_value["config_value_type"].asInt(), 4);
  // The banner is wrapped twice: the entry's value is the text of an object, and config_value
  // inside it is again the text of a JSON record. Each layer needs its own parse before "version"
  // can be read.
  EXPECT_EQ(ParseJsonText(banner_value["config_value"].asString())["version"].asString(), "3");

  // An entry with op 2 travels without any value member, unlike the op 1 entries above.
  EXPECT_EQ(entries["old.flag"]["op"].asInt(), 2);
  EXPECT_FALSE(entries["old.flag"].isMember("value"));
}

TEST_F(ConfigServiceTest, RefusesWhatIsNotASoundPull) {
  const SealedPull sound = SealPull(TestPull().ToJson());
  // Cuts a string field out of the sealed envelope. The 3 skips the quote, colon and quote after
  // the name: with pull_key at offset 2, its value starts at 2 + 8 + 3 = 13. This works only for a
  // field that is present, holds a string and is written without spaces; Base64 contains no quote,
  // so the next one ends the value.
  const auto field = [&](const std::string& name) {
    const size_t start = sound.envelope.find(name) + name.size() + 3;
    return sound.envelope.substr(start, sound.envelope.find('"', start) - start);
  };
  TestPull wrong_word;
  wrong_word.sign_word = "othersign";
  TestPull wrong_key;
  wrong_key.app_key = "not-the-key";
  TestPull unknown_app;
  unknown_app.app_id = "other-app";
  TestPull odd_type;
  odd_type.pull_type = 1;
  // The rows fall into two groups. A request that cannot be opened gets an HTTP error, 415 or 400,
  // and its ret_code column is unused. One that opens but is not acceptable gets status 200 with a
  // ret_code from 1001 to 1003, so a client has to look at both.
  const struct {
    const char* name;
    std::string body;
    std::string content_type;
    int status;
    int ret_code;  // for status 200
    const char* outcome;
  } cases[] = {
      {"text content type", sound.envelope, "text/plain", 415, 0,
       "refused: content type is not application/json"},
      {"not an envelope", R"({"cipher_text":"QUJD"})", "application/json", 400, 0,
       "refused: malformed envelope"},
      {"spaces in the envelope", "{ \"pull_key\":\"" + field("pull_key") + "\"}",
       "application/json", 400, 0, "refused: malformed envelope"},
      {"short pull_key",
       R"({"pull_key":"QUJD","cipher_text":")" + field("cipher_text") +
           R"(","public_key_version":1})",
       "application/json", 400, 0, "refused: pull_key is not one RSA block"},
      {"empty cipher_text",
       R"({"pull_key":")" + field("pull_key") + R"(","cipher_text":"","public_key_version":1})",
       "application/json", 400, 0, "refused: cipher_text is empty or not Base64"},
      {"wrong sign word", SealPull(wrong_word.ToJson()).envelope, "application/json", 200, 1001,
       "refused: sign mismatch"},
      {"wrong application key", SealPull(wrong_key.ToJson()).envelope, "application/json", 200,
       1001, "refused: sign mismatch"},
      {"unknown application", SealPull(unknown_app.ToJson()).envelope, "application/json", 200,
       1002, "refused: unknown application"},
      {"unknown pull type", SealPull(odd_type.ToJson()).envelope, "application/json", 200, 1003,
       "refused: unknown pullType"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = Post("/v3/config/pull", c.body, c.content_type);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 200) {
      const Json::Value answer = ParseJsonText(reply.body);
      EXPECT_EQ(answer["ret_code"].asInt(), c.ret_code);
      // A refusal comes back as plain JSON, with no encrypted part to open.
      EXPECT_FALSE(answer.isMember("cipher_text"));
    }
    // Requests are sent one at a time, so the last recorded one belongs to this row. Its outcome
    // tells apart refusals that look alike to the client, such as the four rows answered with 400.
    EXPECT_EQ(service_->Requests().back()["outcome"].asString(), c.outcome);
  }
}

TEST_F(ConfigServiceTest, ReadsItsFileForEveryRequest) {
  EXPECT_EQ(Keys(Pull(TestPull()).response).size(), 4u);

  // The same running service is used throughout; only its file changes. The new list replaces all
  // four sample items, so any old key in the answer would mean that stale data was served.
  Json::Value config = SampleServiceConfig();
  config["items"] = Json::Value(Json::arrayValue);
  Json::Value item(Json::objectValue);
  item["key"] = "fresh";
  item["value"] = "new";
  config["items"].append(item);
  config["overwrite"] = true;
  WriteServiceConfig(config_path_, config);
  const OpenedAnswer after = Pull(TestPull());
  EXPECT_EQ(Keys(after.response), (std::set<std::string>{"fresh"}));
  EXPECT_TRUE(after.response["isOverwrite"].asBool());

  config["fault"] = "status:503";
  WriteServiceConfig(config_path_, config);
  // Post is used because Pull would throw on the 503.
  EXPECT_EQ(Post("/v3/config/pull", SealPull(TestPull().ToJson()).envelope).status, 503);
  // A pull's own fault wins over the file's.
  TestPull healthy;
  // The file still asks for a 503 at this point, so a normal answer proves that the pull's own
  // setting was used.
  healthy.custom["service_fault"] = "none";
  EXPECT_EQ(Keys(Pull(healthy).response), (std::set<std::string>{"fresh"}));
}

TEST_F(ConfigServiceTest, ListensOnEveryPortItIsGiven) {
  ConfigServiceOptions options;
  options.config_path = config_path_;
  // Port 0 lets the system choose a free port, so the two listeners get different ones and cannot
  // collide with the fixture's service, which is still running.
  options.ports = {0, 0};
  ConfigService twice(options);
  EXPECT_NE(twice.port(0), twice.port(1));
  EXPECT_NE(twice.port(0), service_->port());
  for (size_t i = 0; i < 2; ++i) {
    httplib::Client client(twice.BaseUrl(i));
    client.set_ca_cert_path(DevFile("test_ca.pem"));
    httplib::Result result = client.Post("/v1/event/report", "{}", "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, R"({"ret_code":0})");
  }
  // Both ports feed a single request list, so it holds one entry from each.
  EXPECT_EQ(twice.Requests().size(), 2u);
}

TEST_F(ConfigServiceTest, ServesFilesOverTlsAndPlainHttpWithTheirFaults) {
  const std::string files = dir_.Join("files");
  std::filesystem::create_directories(files + "/nested");
  // The pattern repeats only every 251 bytes, a prime, so a block that is lost, doubled or moved
  // by a power of two changes the content and not just the length. It also contains zero bytes,
  // which would expose handling as C strings.
  std::string body(200000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 % 251);
  WriteFile(files + "/nested/package.zip", body);
  // This file really exists next to the served folder, so a 404 for the link or for a path with
  // ".." comes from a refusal and not from a missing target.
  WriteFile(dir_.Join("outside.txt"), "not served");
  std::filesystem::create_symlink(dir_.Join("outside.txt"), files + "/link.txt");
  ConfigServiceOptions options;
  options.config_path = config_path_;
  options.files_dir = files;
  options.http_ports = {0};
  ConfigService service(options);

  // curl: the body, the status, the redirects it followed.
  const auto curl = [&](const std::string& url, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {"curl", "-sS", "-L", "--cacert", DevFile("test_ca.pem"),
                                     "-o", dir_.Join("curl.out"), "-w",
                                     "%{http_code} %{num_redirects}"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url);
    const CommandResult run = RunProgram(argv);
    return std::make_pair(run.output, run.exit_code == 0 ? ReadFile(dir_.Join("curl.out")) : "");
  };
  const std::string tls = service.BaseUrl() + "/files/nested/package.zip";
  const std::string plain = service.HttpBaseUrl() + "/files/nested/package.zip";
  // The second number in the status column is the count of redirects. A fault that only changes
  // the way of delivery must still give the whole body, while an unknown fault name is answered
  // with 400 and not ignored.
  const struct {
    std::string url;
    std::string status;
    bool whole_body;
  } cases[] = {
      {tls, "200 0", true},
      {plain, "200 0", true},
      {tls + "?fault=no_length", "200 0", true},
      {tls + "?fault=chunked", "200 0", true},
      {plain + "?fault=slow_body", "200 0", true},
      {tls + "?fault=redirect_chain:3", "200 3", true},
      {tls + "?fault=redirect:301", "200 1", true},
      {tls + "?fault=redirect_http", "200 1", true},
      {tls + "?fault=status:503", "503 0", false},
      {service.BaseUrl() + "/files/missing.zip", "404 0", false},
      {service.BaseUrl() + "/files/link.txt", "404 0", false},
      {service.BaseUrl() + "/files/%2e%2e/outside.txt", "404 0", false},
      {tls + "?fault=unheard_of", "400 0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto [status, received] = curl(c.url);
    EXPECT_EQ(status, c.status);
    if (c.whole_body) {
      EXPECT_EQ(received, body);
    }
  }
  // Without --path-as-is curl would resolve the ".." itself and ask for /outside.txt, and the
  // service would never see the path under test.
  EXPECT_EQ(curl(service.HttpBaseUrl() + "/files/../outside.txt", {"--path-as-is"}).first, "404 0");
  // Half the body, then the end: curl reports the short transfer.
  EXPECT_NE(RunProgram({"curl", "-sS", "--cacert", DevFile("test_ca.pem"), "-o", "/dev/null",
                        tls + "?fault=truncate"})
                .exit_code,
            0);
  // The whole file gzip-encoded, as python3's gzip reads it (curl passes the
  // encoded bytes through without --compressed).
  if (HaveProgram("python3")) {
    // This call also leaves the encoded bytes in curl.out, which the python step reads next, so no
    // other curl call may come between them.
    EXPECT_EQ(curl(tls + "?fault=gzip_encoding").first, "200 0");
    const std::string decoded = dir_.Join("decoded");
    const CommandResult run = RunPython(
        "import gzip, sys\n"
        "open(sys.argv[2], 'wb').write(gzip.decompress(open(sys.argv[1], 'rb').read()))\n",
        {dir_.Join("curl.out"), decoded});
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(ReadFile(decoded), body);
  }

  const auto requests = service.Requests();
  ASSERT_GE(requests.size(), 3u);
  // The first table rows make one request each, so indexes 0 to 2 match rows 0 to 2. That stops at
  // the redirect rows, where one curl run causes several requests.
  EXPECT_EQ(requests[0]["method"].asString(), "GET");
  EXPECT_EQ(requests[0]["path"].asString(), "/files/nested/package.zip");
  EXPECT_EQ(requests[0]["scheme"].asString(), "https");
  EXPECT_EQ(requests[1]["scheme"].asString(), "http");
  EXPECT_EQ(requests[2]["query"].asString(), "fault=no_length");
  EXPECT_EQ(requests[2]["fault"].asString(), "no_length");
}

TEST_F(ConfigServiceTest, BrokenFileStopsItAtStart) {
  // The text is valid JSON but its item lacks a key, so the file is rejected for its content and
  // not for its syntax. The failure reaches the caller as an exception from the constructor.
  WriteFile(dir_.Join("broken.json"), R"({"items": [{"value": "no key"}]})");
  ConfigServiceOptions options;
  options.config_path = dir_.Join("broken.json");
  try {
    ConfigService broken(options);
    FAIL() << "started with a broken file";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("did not start"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace ka::testing
