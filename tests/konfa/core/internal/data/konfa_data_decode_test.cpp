/*
 * Decodes the value text of a config entry into an item and checks the members, the return value
 * and the log. Accepted texts are compared member by member; refused ones must return false and
 * leave a recognisable log line. The fixture puts a capturing log in place before each test and
 * takes it out afterwards, so refusals can be read back.
 */
#include "konfa/core/internal/data/konfa_data_decode.h"

#include <gtest/gtest.h>

#include "konfa/core/internal/util/log.h"
#include "tests/support/capture_log.h"
#include "tests/support/pull_response.h"

namespace konfa {
namespace {

class KonfaDataDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogDelegate(log_); }
  void TearDown() override { SetLogDelegate({}); }
  std::shared_ptr<testing::CaptureLog> log_ = std::make_shared<testing::CaptureLog>();
};

// Just the value text varies here. The report, debug and zel members that the first test expects
// come from the surrounding entry, not from this JSON.
Config Entry(const std::string& value) { return testing::FullConfig("k", value); }

TEST_F(KonfaDataDecodeTest, FillsEveryMemberOfTheItem) {
  KonfaData item("k");
  ASSERT_TRUE(DecodeKonfaDataFromConfig(
      Entry(R"({"config_value":"on","config_value_type":3,"switch_state":1,"extra":[]})"), item));
  EXPECT_EQ(item.key, "k");
  EXPECT_EQ(item.config_value, "on");
  EXPECT_EQ(item.config_value_type, 3);
  EXPECT_EQ(item.switch_state, 1);
  EXPECT_EQ(item.report.hitSubTaskID.value, "7");
  EXPECT_EQ(item.debug_info, "dbg");
  EXPECT_EQ(item.zel_data.expData, "exp");
  EXPECT_EQ(item.zel_data.conditionID, "cond");

  KonfaData defaults("k");
  // An empty object is accepted: absent members fall back to type 1, an empty value and switch
  // state 0.
  ASSERT_TRUE(DecodeKonfaDataFromConfig(Entry("{}"), defaults));
  EXPECT_EQ(defaults.config_value_type, 1);
  EXPECT_EQ(defaults.config_value, "");
  EXPECT_EQ(defaults.switch_state, 0);
}

TEST_F(KonfaDataDecodeTest, RefusesBadValueTextsWithoutLoggingThem) {
  const struct {
    const char* name;
    const char* value;
    const char* logged;
  } cases[] = {
      {"empty", "", "value_json is empty"},
      {"not JSON", "{\"config_value\":\"secret-1\"", "value_json to json fail, key=[k]"},
      {"an array", "[\"secret-1\"]", "json is not object"},
      {"type as text", R"({"config_value":"secret-1","config_value_type":"1"})",
       "DecodeKonfaPortalConfig fail, key=[k]"},
      {"value as a number", R"({"config_value":1,"note":"secret-1"})",
       "DecodeKonfaPortalConfig fail"},
      {"switch state past 32 bits", R"({"config_value":"secret-1","switch_state":2147483648})",
       "DecodeKonfaPortalConfig fail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases expect the same "DecodeKonfaPortalConfig fail" text, so a line left from an
    // earlier case could make a later one pass.
    log_->Clear();
    KonfaData item("k");
    EXPECT_FALSE(DecodeKonfaDataFromConfig(Entry(c.value), item));
    EXPECT_TRUE(log_->Contains(c.logged)) << log_->Text();
    EXPECT_FALSE(log_->Contains("secret-1")) << log_->Text();
  }
}

}  // namespace
}  // namespace konfa
