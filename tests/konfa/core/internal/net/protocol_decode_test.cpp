#include "konfa/core/internal/net/protocol_decode.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <optional>

#include "konfa/core/internal/util/log.h"
#include "tests/support/capture_log.h"

namespace konfa {
namespace {

Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(text, value)) << text;
  return value;
}

class DecodeTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogDelegate(log_); }
  void TearDown() override { SetLogDelegate({}); }
  std::shared_ptr<testing::CaptureLog> log_ = std::make_shared<testing::CaptureLog>();
};

TEST_F(DecodeTest, Int32MembersTakeNumbersThatFit) {
  const struct {
    const char* object;
    std::optional<int32_t> read;  // nullopt: the decode fails
  } cases[] = {
      {R"({"v":12})", 12},
      {R"({"v":1.7})", 1},  // reals are truncated
      {R"({"v":-1.9})", -1},
      {R"({"v":2147483647})", 2147483647},
      {R"({"v":-2147483648})", -2147483647 - 1},
      {R"({"v":2147483647.9})", 2147483647},
      {R"({})", 77},  // absent: the value stays
      {R"({"v":2147483648})", std::nullopt},
      {R"({"v":-2147483649})", std::nullopt},
      {R"({"v":4294967295})", std::nullopt},
      {R"({"v":1e300})", std::nullopt},
      {R"({"v":"1"})", std::nullopt},
      {R"({"v":null})", std::nullopt},
      {R"({"v":true})", std::nullopt},
      {R"({"v":[1]})", std::nullopt},
      {R"([12])", std::nullopt},  // not an object
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object);
    JsonProperty<int32_t> property("v", 77);
    const bool ok = DecodeJsonProperty(Parse(c.object), property);
    EXPECT_EQ(ok, c.read.has_value());
    if (c.read) {
      EXPECT_EQ(property.value, *c.read);
    }
  }
}

TEST_F(DecodeTest, StringMembersTakeOnlyStrings) {
  const struct {
    const char* object;
    std::optional<std::string> read;
  } cases[] = {
      {R"({"v":"text"})", "text"},
      {R"({"v":""})", ""},
      {R"({})", "kept"},
      {R"({"v":1})", std::nullopt},
      {R"({"v":null})", std::nullopt},
      {R"({"v":{"a":"b"}})", std::nullopt},
      {R"("v")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object);
    JsonProperty<std::string> property("v", "kept");
    const bool ok = DecodeJsonProperty(Parse(c.object), property);
    EXPECT_EQ(ok, c.read.has_value());
    if (c.read) {
      EXPECT_EQ(property.value, *c.read);
    }
  }
}

TEST_F(DecodeTest, BadEntriesAreSkippedAndTheOthersKept) {
  const struct {
    const char* entry;
    bool kept;
  } entries[] = {
      {R"({"key":"full","op":1,"value":"{\"config_value\":\"v\"}","debugInfo":"d",)"
       R"("report":{"hitSubTaskID":"12"},"bizContent":{"zel":{"expData":"e","conditionID":"c"}}})",
       true},
      {R"({"key":"deleted","op":2})", true},
      {R"({"key":"deleted-with-object","op":2,"value":{"a":1}})", true},
      {R"({"key":"object-value","op":1,"value":{"secret":"marker-value"}})", false},
      {R"({"key":"real-op","op":1.7,"value":"{}"})", true},
      {R"({"key":"string-op","op":"1","value":"{}"})", false},
      {R"({"key":"nulls","op":null,"debugInfo":null,"report":null,"bizContent":null,"value":null})",
       true},
      {R"({"key":null})", false},
      {R"({"key":"report-not-object","report":"12"})", false},
      {R"({"key":"report-id-number","report":{"hitSubTaskID":12}})", false},
      {R"({"key":"zel-null","bizContent":{"zel":null}})", true},
      {R"({"key":"zel-absent","bizContent":{}})", true},
      {R"({"key":"zel-number","bizContent":{"zel":5}})", false},
      {R"({"key":"biz-array","bizContent":[]})", false},
      {R"({"key":"exp-number","bizContent":{"zel":{"expData":1}}})", false},
      {R"({"key":"op-too-big","op":4294967297})", false},
      {R"(["not","an","object"])", false},
      {R"("text")", false},
  };
  std::string text = R"({"msg":"ok","configs":[)";
  std::vector<std::string> kept;
  for (const auto& e : entries) {
    if (text.back() != '[') text += ",";
    text += e.entry;
    if (e.kept) kept.push_back(Parse(e.entry)["key"].asString());
  }
  text += "]}";

  KonfaPullResponse response;
  ASSERT_TRUE(DecodeKonfaPullResponse(text, response)) << log_->Text();
  std::vector<std::string> keys;
  for (const Config& config : response.configs.value) keys.push_back(config.key.value);
  EXPECT_EQ(keys, kept);

  const Config& full = response.configs.value.at(0);
  EXPECT_EQ(full.op.value, 1);
  EXPECT_EQ(full.value.value, R"({"config_value":"v"})");
  EXPECT_EQ(full.debugInfo.value, "d");
  EXPECT_EQ(full.report.value.hitSubTaskID.value, "12");
  EXPECT_EQ(full.bizContent.value.zel.value.expData.value, "e");
  EXPECT_EQ(full.bizContent.value.zel.value.conditionID.value, "c");
  EXPECT_EQ(response.configs.value.at(1).value.value, "");
  EXPECT_EQ(response.configs.value.at(3).op.value, 1);  // 1.7
  EXPECT_EQ(response.configs.value.at(3).value.value, "{}");

  EXPECT_TRUE(log_->Contains("DecodeKonfaConfig fail"));
  EXPECT_TRUE(log_->Contains("DecodeKonfaReport fail"));
  EXPECT_TRUE(log_->Contains("DecodeKonfaBizContent fail"));
  EXPECT_FALSE(log_->Contains("marker-value")) << "values never reach the log";
}

TEST_F(DecodeTest, ResponseMembersFollowTheirTypeRules) {
  const std::string deep = std::string(1001, '[') + std::string(1001, ']');
  const struct {
    std::string text;
    bool ok;
    std::string msg = "";
    std::string context = "";
    bool overwrite = false;
    std::string biz_data = "";
  } cases[] = {
      {"{}", true},
      {R"({"msg":"m","context":"c","isOverwrite":true,"code":5,"interval":9})", true, "m", "c",
       true},
      {R"({"context":5,"isOverwrite":1,"configs":{"key":"a"}})", true},
      {R"({"bizData":null})", true, "", "", false, "null\n"},
      {R"({"bizData":{"b":"x","a":1}})", true, "", "", false, "{\n\t\"a\" : 1,\n\t\"b\" : \"x\"\n}\n"},
      {R"({"bizData":"text"})", true, "", "", false, "\"text\"\n"},
      {"", false},
      {R"({"msg":null})", false},
      {R"({"msg":5,"configs":[{"key":"a"}]})", false},
      {R"([{"key":"a"}])", false},
      {R"({"msg":"secret-marker")", false},
      {R"({"msg":"m","configs":)" + deep + "}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    KonfaPullResponse response;
    ASSERT_EQ(DecodeKonfaPullResponse(c.text, response), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(response.msg.value, c.msg);
    EXPECT_EQ(response.context.value, c.context);
    EXPECT_EQ(response.isOverwrite.value, c.overwrite);
    EXPECT_EQ(response.bizData.value, c.biz_data);
    EXPECT_TRUE(response.configs.value.empty());
    EXPECT_EQ(response.code.value, 0);
    EXPECT_EQ(response.interval.value, 0);
  }
  EXPECT_TRUE(log_->Contains("json_string to json fail"));
  EXPECT_FALSE(log_->Contains("secret-marker")) << "a decrypted answer never reaches the log";
}

TEST_F(DecodeTest, PortalConfigKeepsDefaultsForAbsentMembers) {
  const struct {
    const char* text;
    bool ok;
    int32_t type = 1;
    const char* value = "";
    int32_t state = 0;
  } cases[] = {
      {"{}", true},
      {R"({"config_value_type":2,"config_value":"v","switch_state":1,"other":[]})", true, 2, "v",
       1},
      {R"({"config_value_type":2.5})", true, 2},
      {R"({"config_value":5})", false},
      {R"({"switch_state":"1"})", false},
      {R"({"config_value_type":3000000000})", false},
      {R"({"config_value":null})", false},
      {"[]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    KonfaPortalConfig config;
    ASSERT_EQ(DecodeKonfaPortalConfig(Parse(c.text), config), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(config.config_value_type.value, c.type);
    EXPECT_EQ(config.config_value.value, c.value);
    EXPECT_EQ(config.switch_state.value, c.state);
  }
}

}  // namespace
}  // namespace konfa
