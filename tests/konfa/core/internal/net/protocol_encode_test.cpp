#include "konfa/core/internal/net/protocol_encode.h"

#include <gtest/gtest.h>

#include <functional>

#include "konfa/core/internal/util/log.h"
#include "tests/support/capture_log.h"
#include "tests/support/process.h"

namespace konfa {
namespace {

// Parses the text with python3's json and compares it, types included
// (false is not 0), with the expected document; also checks the styled
// layout: members in byte order at every level, one tab per nesting level
// and nothing else as indentation, " : " after every key, a single final
// line feed (or, for reports, no line feed at all). Prints "ok" or the
// first difference.
constexpr const char kCheckScript[] = R"PY(
import json, re, sys
text = sys.stdin.read()
expected = json.loads(sys.argv[1])
styled = sys.argv[2] == 'styled'
problems = []
def pairs(items):
    keys = [k for k, _ in items]
    if keys != sorted(keys):
        problems.append('keys out of order: %s' % keys)
    return dict(items)
actual = json.loads(text, object_pairs_hook=pairs)
def same(a, b, path):
    if type(a) is not type(b):
        problems.append('%s: %r is not %r' % (path, a, b)); return
    if isinstance(a, dict):
        if sorted(a) != sorted(b):
            problems.append('%s: members %s, expected %s' % (path, sorted(a), sorted(b))); return
        for k in a: same(a[k], b[k], path + '/' + k)
    elif isinstance(a, list):
        if len(a) != len(b):
            problems.append('%s: %d elements, expected %d' % (path, len(a), len(b))); return
        for i, (x, y) in enumerate(zip(a, b)): same(x, y, '%s[%d]' % (path, i))
    elif a != b:
        problems.append('%s: %r, expected %r' % (path, a, b))
same(actual, expected, '')
if styled:
    if not text.endswith('}\n') or text.endswith('\n\n'):
        problems.append('does not end with a single line feed')
    open_containers = []
    awaits_value = False
    for line in text[:-1].split('\n'):
        body = line.lstrip('\t')
        closes = body.startswith(('}', ']'))
        if closes: open_containers.pop()
        if len(line) - len(body) != len(open_containers) or body[:1].isspace():
            problems.append('bad indentation: %r' % line)
        # A member's object or array value opens on the line after its key.
        opens_value = body in ('{', '[') and awaits_value
        if open_containers[-1:] == ['{'] and not (opens_value or closes) and not re.match(r'^"[^"]*" : ', body):
            problems.append('no " : " after the key: %r' % line)
        awaits_value = body.endswith(' : ')
        if body.endswith(('{', '[')): open_containers.append(body[-1])
else:
    if '\n' in text: problems.append('line feed in the text')
    if not re.search(r'"app_id" : ', text): problems.append('no " : " in the text')
print('ok' if not problems else problems[0])
)PY";

std::string CheckWithPython(const std::string& text, const std::string& expected,
                            bool styled = true) {
  const auto result =
      ka::testing::RunPython(kCheckScript, {expected, styled ? "styled" : "flat"}, text);
  if (result.exit_code != 0) return "python3 failed on: " + text;
  std::string verdict = result.output;
  while (!verdict.empty() && verdict.back() == '\n') verdict.pop_back();
  return verdict;
}

KonfaPullRequest FullRequest() {
  KonfaPullRequest request;
  request.systemID.value = 10001;
  request.appID.value = "app";
  request.sign.value = "s1gn";
  request.timestamp.value = 1700000000;
  request.pullType.value = kPullTypeFull;
  KonfaProperties& properties = request.pullParams.value.properties.value;
  properties.language.value = "zh";
  properties.sdkVersion.value = "1.2";
  properties.guid.value = "user";
  properties.lumid.value = "dev";
  properties.appVersion.value = "3.4";
  return request;
}

constexpr const char kProperties[] =
    R"("properties":{"platform":4294967295,"language":"zh","sdkVersion":"1.2","guid":"user",)"
    R"("lumid":"dev","appVersion":"3.4","osVersion":"","bundleId":""})";

std::string Expected(const std::string& top, const std::string& params) {
  return "{" + top + R"(,"appID":"app","sign":"s1gn","timestamp":1700000000,"pullParams":{)" +
         params + "}}";
}

class EncodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ka::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 not found";
    SetLogDelegate(log_);
  }
  void TearDown() override { SetLogDelegate({}); }
  std::shared_ptr<testing::CaptureLog> log_ = std::make_shared<testing::CaptureLog>();
};

TEST_F(EncodeTest, PullRequestsCarryTheirMembersAsStyledText) {
  const std::string props = kProperties;
  const struct {
    const char* name;
    std::function<void(KonfaPullRequest&)> change;
    std::string expected;
  } cases[] = {
      {"full pull: no scene ids or keys, null custom map, empty texts present",
       [](KonfaPullRequest&) {},
       Expected(R"("systemID":10001,"pullType":4,"target":0,"env":"","context":"","taskChecksum":"")",
                props + R"(,"isDebugPackage":false,"customProperties":null)")},
      {"scene pull with ids; only pairs with key and value are sent",
       [](KonfaPullRequest& r) {
         r.pullType.value = kPullTypeScene;
         r.target.value = 7;
         r.env.value = "test";
         r.context.value = "ctx";
         r.taskChecksum.value = "42";
         r.pullParams.value.groupIDs.value = {5, 6, 9007199254740993};
         r.pullParams.value.keys.value = {"not sent"};
         r.pullParams.value.isDebugPackage.value = true;
         r.pullParams.value.customProperties.value = {{"a", "1"}, {"b", ""}, {"", "x"}};
       },
       Expected(R"("systemID":10001,"pullType":2,"target":7,"env":"test","context":"ctx",)"
                R"("taskChecksum":"42")",
                R"("groupIDs":[5,6,9007199254740993],)" + props +
                    R"(,"isDebugPackage":true,"customProperties":{"a":"1"})")},
      {"scene pull without ids sends an empty list; a map of empty values is null",
       [](KonfaPullRequest& r) {
         r.pullType.value = kPullTypeScene;
         r.pullParams.value.customProperties.value = {{"b", ""}};
       },
       Expected(R"("systemID":10001,"pullType":2,"target":0,"env":"","context":"","taskChecksum":"")",
                R"("groupIDs":[],)" + props + R"(,"isDebugPackage":false,"customProperties":null)")},
      {"key pull of the experiment system sends its parameters and config type",
       [](KonfaPullRequest& r) {
         r.systemID.value = kExperimentSystemId;
         r.pullType.value = kPullTypeKeys;
         r.configType.value = 3;
         r.pullParams.value.keys.value = {"k1", "k2"};
         KonfaZelBizParams& zel = r.systemBizParams.value.zelBizParams.value;
         zel.sdk_version.value = "z1";
         zel.model_server_params.value = {{"m", "1"}};
         zel.extra_params.value = {{"e", ""}};
       },
       Expected(R"("systemID":10013,"pullType":3,"target":0,"env":"","context":"","taskChecksum":"",)"
                R"("configType":3,"systemBizParams":{"zelBizParams":{"sdk_version":"z1",)"
                R"("model_server_params":{"m":"1"},"extra_params":null}})",
                R"("keys":["k1","k2"],)" + props +
                    R"(,"isDebugPackage":false,"customProperties":null)")},
      {"experiment system with config type 0 leaves the type out",
       [](KonfaPullRequest& r) { r.systemID.value = kExperimentSystemId; },
       Expected(R"("systemID":10013,"pullType":4,"target":0,"env":"","context":"","taskChecksum":"",)"
                R"("systemBizParams":{"zelBizParams":{"sdk_version":"",)"
                R"("model_server_params":null,"extra_params":null}})",
                props + R"(,"isDebugPackage":false,"customProperties":null)")},
      {"other systems never send experiment members; target is unsigned",
       [](KonfaPullRequest& r) {
         r.systemID.value = 10014;
         r.configType.value = 3;
         r.target.value = -1;
         r.pullParams.value.properties.value.platform.value = 13;
         r.systemBizParams.value.zelBizParams.value.sdk_version.value = "z1";
       },
       Expected(R"("systemID":10014,"pullType":4,"target":4294967295,"env":"","context":"",)"
                R"("taskChecksum":"")",
                R"("properties":{"platform":13,"language":"zh","sdkVersion":"1.2","guid":"user",)"
                R"("lumid":"dev","appVersion":"3.4","osVersion":"","bundleId":""},)"
                R"("isDebugPackage":false,"customProperties":null)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KonfaPullRequest request = FullRequest();
    c.change(request);
    std::string text;
    ASSERT_TRUE(EncodeKonfaPullRequest(request, text));
    EXPECT_EQ(CheckWithPython(text, c.expected), "ok") << text;
  }
  EXPECT_TRUE(log_->Lines().empty()) << log_->Text();
}

TEST_F(EncodeTest, PullRequestsWithoutRequiredMembersAreRefused) {
  const struct {
    const char* name;
    std::function<void(KonfaPullRequest&)> change;
  } cases[] = {
      {"empty sign", [](KonfaPullRequest& r) { r.sign.value.clear(); }},
      {"empty application id", [](KonfaPullRequest& r) { r.appID.value.clear(); }},
      {"zero timestamp", [](KonfaPullRequest& r) { r.timestamp.value = 0; }},
      {"pull type 0", [](KonfaPullRequest& r) { r.pullType.value = 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_->Clear();
    KonfaPullRequest request = FullRequest();
    c.change(request);
    std::string text;
    EXPECT_FALSE(EncodeKonfaPullRequest(request, text));
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(log_->Contains("Argument error")) << log_->Text();
    EXPECT_TRUE(log_->Contains("EncodeKonfaPullRequest fail")) << log_->Text();
  }
}

TEST_F(EncodeTest, ReportIsOneLineWithTheUpdateList) {
  KonfaReportRequest report;
  report.system_id.value = 10001;
  report.app_id.value = "app";
  report.sign.value = "s1gn";
  report.timestamp.value = 1700000000;
  report.guid.value = "user";
  report.lumid.value = "dev";
  report.event_type.value = "not sent";
  report.event_value.value = {{"not", "sent"}};
  report.update_infos.resize(2);
  report.update_infos[0].config_key.value = "k1";
  report.update_infos[0].config_version.value = 3;
  report.update_infos[0].update_time.value = 1700000000123;
  report.update_infos[1].config_key.value = "k2";

  std::string text;
  ASSERT_TRUE(EncodeKonfaReportRequest(report, text));
  EXPECT_EQ(CheckWithPython(
                text,
                R"({"system_id":10001,"app_id":"app","guid":"user","lumid":"dev","sign":"s1gn",)"
                R"("timestamp":1700000000,"event_type":1,"event_value":{"config_update_infos":[)"
                R"({"config_key":"k1","config_version":3,"update_time":1700000000123},)"
                R"({"config_key":"k2","config_version":0,"update_time":0}]}})",
                /*styled=*/false),
            "ok")
      << text;
  EXPECT_NE(text.find('\t'), std::string::npos) << "indentation stays";

  report.update_infos.clear();
  text.clear();
  EXPECT_FALSE(EncodeKonfaReportRequest(report, text));
  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(log_->Contains("do not need report, update count:0")) << log_->Text();
}

}  // namespace
}  // namespace konfa
