/*
 * Checks how a KonfaData record's text is read as a bool, number or array, and how the plain types
 * behave when created, copied and moved. The reading tests build a record with WithValue and
 * convert its config_value: an unknown bool reads as false, a bad number throws, and a bad array
 * comes back empty. The type tests check that key names are present from construction on and stay
 * in place in an object that has been moved from.
 */
#include "konfa/core/konfa_types.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace konfa {
namespace {

KonfaData WithValue(const std::string& text) {
  KonfaData data("k");
  data.config_value = text;
  return data;
}

// Nothing is trimmed and case is not folded: "yes" and "YES" are true but "Yes" is false, and
// unknown text reads as false instead of failing.
TEST(KonfaDataTest, BoolValueAcceptsExactlyFiveSpellings) {
  const struct {
    const char* text;
    bool expected;
  } cases[] = {
      {"true", true},   {"True", true},  {"YES", true},   {"yes", true},   {"1", true},
      {"TRUE", false},  {"on", false},   {"0", false},    {" true", false}, {"true ", false},
      {"", false},      {"Yes", false},  {"11", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithValue(c.text).boolValue(), c.expected) << "text=[" << c.text << "]";
  }
}

// Reading is decimal and stops at the first character that does not fit: "12abc" gives 12, and
// "0x10" gives 0 because it stops at the x. Leading blanks and a sign are accepted.
TEST(KonfaDataTest, IntValueUsesStandardConversion) {
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {{"12abc", 12}, {"  -7", -7}, {"+3", 3}, {"2147483647", 2147483647}, {"0x10", 0}};
  for (const auto& c : cases) EXPECT_EQ(WithValue(c.text).intValue(), c.expected) << c.text;
  // Text without a leading number and a number too large for 32 bits throw different exceptions,
  // so a caller has to be ready for both. 2147483648 is one more than the largest value accepted
  // above.
  EXPECT_THROW(WithValue("abc").intValue(), std::invalid_argument);
  EXPECT_THROW(WithValue("").intValue(), std::invalid_argument);
  EXPECT_THROW(WithValue("12345678901").intValue(), std::out_of_range);
  EXPECT_THROW(WithValue("2147483648").intValue(), std::out_of_range);
}

TEST(KonfaDataTest, FloatingValuesUseStandardConversion) {
  EXPECT_FLOAT_EQ(WithValue("1.5xyz").floatValue(), 1.5f);
  EXPECT_DOUBLE_EQ(WithValue(" -2.25e3").doubleValue(), -2250.0);
  EXPECT_THROW(WithValue("x1").floatValue(), std::invalid_argument);
  EXPECT_THROW(WithValue("nope").doubleValue(), std::invalid_argument);
  // 1e40 fits a double but not a float, which ends near 3.4e38, so the float reading has its own
  // range. 1e400 is beyond double as well.
  EXPECT_THROW(WithValue("1e40").floatValue(), std::out_of_range);
  EXPECT_THROW(WithValue("1e400").doubleValue(), std::out_of_range);
}

TEST(KonfaDataTest, ArrayValueGivesElementsOfAJsonArrayOnly) {
  const std::vector<Json::Value> three = WithValue(R"([1, "two", [3]])").arrayValue();
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].asInt(), 1);
  EXPECT_EQ(three[1].asString(), "two");
  // An inner array stays one element; nothing is flattened.
  EXPECT_TRUE(three[2].isArray());

  // Valid JSON of another kind, cut-off text, a string that merely looks like an array and very
  // deep nesting give the same empty vector as "[]" would, so a caller cannot tell bad text from
  // an empty array.
  for (const std::string& text : std::vector<std::string>{"{}", "[1, 2", "", "42", "\"[1]\"", std::string(5000, '[')}) {
    EXPECT_TRUE(WithValue(text).arrayValue().empty()) << text.substr(0, 20);
  }
}

TEST(KonfaTypesTest, DefaultsAreAsDocumented) {
  const KonfaConfig config;
  EXPECT_EQ(config.system_id, 10001);
  EXPECT_EQ(config.update_interval, 14400);
  EXPECT_EQ(config.platform, -1);
  EXPECT_EQ(config.start_flags, 0);
  EXPECT_EQ(config.host_environment, KN_HOST_ENV_PRODUCTION);
  EXPECT_FALSE(config.is_debug_package);
  EXPECT_EQ(config.zel_biz_settings.config_type, 1);

  // An entry knows its key names at each nested level before a value has been set.
  const Config entry;
  EXPECT_EQ(entry.key.key(), "key");
  EXPECT_EQ(entry.value.key(), "value");
  EXPECT_EQ(entry.op.key(), "op");
  EXPECT_EQ(entry.op.value, 0);
  EXPECT_EQ(entry.debugInfo.key(), "debugInfo");
  EXPECT_EQ(entry.report.key(), "report");
  EXPECT_EQ(entry.report.value.hitSubTaskID.key(), "hitSubTaskID");
  EXPECT_EQ(entry.bizContent.key(), "bizContent");
  EXPECT_EQ(entry.bizContent.value.zel.key(), "zel");
  EXPECT_EQ(entry.bizContent.value.zel.value.expData.key(), "expData");
  EXPECT_EQ(entry.bizContent.value.zel.value.conditionID.key(), "conditionID");
}

TEST(KonfaTypesTest, CopiesAndMovesCarryKeyNames) {
  KonfaData original("item");
  original.config_value = "v";
  original.report.hitSubTaskID.value = "42";

  // The copy has to be taken before the move below, which empties original.
  const KonfaData copy = original;
  EXPECT_EQ(copy.report.hitSubTaskID.key(), "hitSubTaskID");
  EXPECT_EQ(copy.report.hitSubTaskID.value, "42");

  KonfaData moved = std::move(original);
  EXPECT_EQ(moved.report.hitSubTaskID.value, "42");
  EXPECT_EQ(moved.key, "item");
  // The moved-from record is empty but still encodes under its key names.
  EXPECT_TRUE(original.key.empty());                              // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(original.report.hitSubTaskID.value.empty());        // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(original.report.hitSubTaskID.key(), "hitSubTaskID");  // NOLINT(bugprone-use-after-move)

  Config entry;
  entry.key.value = "a";
  entry.bizContent.value.zel.value.expData.value = "e";
  // Move assignment into an existing object is a separate operation from the move construction
  // above, so the nested values are checked for it too.
  Config assigned;
  assigned = std::move(entry);
  EXPECT_EQ(assigned.key.value, "a");
  EXPECT_EQ(assigned.bizContent.value.zel.value.expData.value, "e");
  // A plain member-wise move would typically leave a stored name empty. The name must survive, or
  // a moved-from entry that is used again would be encoded under the wrong key.
  EXPECT_EQ(entry.bizContent.value.zel.value.expData.key(), "expData");  // NOLINT
  EXPECT_EQ(entry.key.key(), "key");                                     // NOLINT
}

}  // namespace
}  // namespace konfa
