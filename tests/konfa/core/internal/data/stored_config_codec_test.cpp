#include "konfa/core/internal/data/stored_config_codec.h"

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/pull_response.h"

namespace konfa {
namespace {

Config FullEntry(const std::string& value) { return konfa::testing::FullConfig("item.key", value); }

TEST(StoredConfigCodecTest, WritesCompactJsonInKeyOrderWithAFinalLineFeed) {
  EXPECT_EQ(EncodeStoredConfig(FullEntry(R"({"config_value":"v"})")),
            R"({"bizContent":{"zel":{"conditionID":"cond","expData":"exp"}},"debugInfo":"dbg",)"
            R"("key":"item.key","op":1,"report":{"hitSubTaskID":"7"},)"
            R"("value":"{\"config_value\":\"v\"}"})"
            "\n");
}

// python3's json, writing the parsed text back compact with sorted keys,
// gives the same bytes: escaping of quotes, controls and non-ASCII text
// included.
TEST(StoredConfigCodecTest, MatchesAnIndependentCompactWriter) {
  if (!ka::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 not found";
  const std::string tricky = "quote\" slash\\ tab\t nl\n ctl\x01 caf\xc3\xa9 smile\xf0\x9f\x98\x80";
  const std::string text = EncodeStoredConfig(FullEntry(tricky));
  const auto result = ka::testing::RunPython(
      "import sys, json\n"
      "text = sys.stdin.read()\n"
      "obj = json.loads(text)\n"
      "sys.stdout.write(json.dumps(obj, separators=(',', ':'), sort_keys=True) + '\\n')\n",
      {}, text);
  ASSERT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, text);
}

TEST(StoredConfigCodecTest, RoundTripsEveryMember) {
  const Config original = FullEntry("caf\xc3\xa9 \"x\"\n");
  Config back;
  ASSERT_TRUE(DecodeStoredConfig(EncodeStoredConfig(original), back));
  EXPECT_EQ(back.key.value, original.key.value);
  EXPECT_EQ(back.value.value, original.value.value);
  EXPECT_EQ(back.op.value, 1);
  EXPECT_EQ(back.debugInfo.value, "dbg");
  EXPECT_EQ(back.report.value.hitSubTaskID.value, "7");
  EXPECT_EQ(back.bizContent.value.zel.value.expData.value, "exp");
  EXPECT_EQ(back.bizContent.value.zel.value.conditionID.value, "cond");
  // Key names travel with the record.
  EXPECT_EQ(back.report.value.hitSubTaskID.key(), "hitSubTaskID");
}

TEST(StoredConfigCodecTest, RefusesTextThatIsNoStoredEntry) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"empty", ""},
      {"not JSON", "{\"key\":"},
      {"an array", "[1,2]"},
      {"a string", "\"text\""},
      {"op as a string", R"({"key":"k","op":"1","value":"{}"})"},
      {"value as an object", R"({"key":"k","op":1,"value":{}})"},
      {"report not an object", R"({"key":"k","op":1,"report":"r"})"},
      {"deeply nested", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.text != nullptr ? c.text : std::string(5000, '[');
    Config entry;
    EXPECT_FALSE(DecodeStoredConfig(text, entry));
  }
}

}  // namespace
}  // namespace konfa
