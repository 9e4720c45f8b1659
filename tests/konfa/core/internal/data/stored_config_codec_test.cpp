/*
 * Pins down the text form in which a config entry is stored, and the way back. The written bytes
 * are compared with a literal, with python3's JSON writer and with JsonCpp's fast writer, so a
 * change in key order, spacing or escaping shows up as a difference. Decoding is checked by a
 * round trip and by texts that must be refused.
 */
#include "konfa/core/internal/data/stored_config_codec.h"

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <cstdint>
#include <limits>
#include <string>

#include "tests/support/process.h"
#include "tests/support/pull_response.h"

namespace konfa {
namespace {

Config FullEntry(const std::string& value) { return konfa::testing::FullConfig("item.key", value); }

TEST(StoredConfigCodecTest, WritesCompactJsonInKeyOrderWithAFinalLineFeed) {
  // Keys are sorted at each level, so "bizContent" comes first and "conditionID" precedes
  // "expData". The value is itself JSON but is stored as a string, which is why its quotes are
  // escaped.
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
  // The spaces after \x01 and \xa9 end those hex escapes; a hex digit directly behind them would
  // be read as part of the escape.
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

// The entry as a JsonCpp object written by the fast writer: the text
// that stores have always held.
std::string JsonCppWriterText(const Config& entry) {
  // JsonCpp keeps object members sorted by key, so the order of the assignments below does not
  // affect the text.
  Json::Value root(Json::objectValue);
  const KonfaZelContent& zel = entry.bizContent.value.zel.value;
  // Indexing a missing member creates it, so this builds both nested objects in one step.
  Json::Value& zel_object = root[entry.bizContent.key()][entry.bizContent.value.zel.key()];
  zel_object[zel.conditionID.key()] = zel.conditionID.value;
  zel_object[zel.expData.key()] = zel.expData.value;
  root[entry.debugInfo.key()] = entry.debugInfo.value;
  root[entry.key.key()] = entry.key.value;
  root[entry.op.key()] = entry.op.value;
  root[entry.report.key()][entry.report.value.hitSubTaskID.key()] =
      entry.report.value.hitSubTaskID.value;
  root[entry.value.key()] = entry.value.value;
  // FastWriter ends its text with a line feed, which the codec's output has to match.
  return Json::FastWriter().write(root);
}

TEST(StoredConfigCodecTest, WritesWhatTheJsonCppWriterWrites) {
  // The explicit length keeps the zero byte and the "b"; built from the literal alone, the string
  // would end after "a".
  const std::string zero("a\0b", 3);
  const struct {
    const char* name;
    std::string text;  // put in every string member
    int32_t op;
  } cases[] = {
      {"empty", "", 0},
      {"plain", "item.key", 1},
      {"quotes and backslashes", "\"q\" \\ \\\"", 2},
      {"every printable ASCII character", [] {
         std::string all;
         // Stops before 0x7f, which is not printable; the control character case below appends
         // that byte itself. That case starts at 1 because zero bytes have cases of their own.
         for (char c = 0x20; c < 0x7f; ++c) all += c;
         return all;
       }(), 1},
      {"every control character", [] {
         std::string all;
         for (char c = 1; c < 0x20; ++c) all += c;
         return all + "\x7f";
       }(), 1},
      {"a zero byte", zero, 1},
      {"only a zero byte", std::string(1, '\0'), 1},
      {"two-, three- and four-byte UTF-8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", 1},
      {"bytes that are no UTF-8", "\xff\xfe \xc3 \xe2\x82 \x80", 1},
      {"slash and angle brackets", "</script> a/b", 1},
      {"JSON text", R"({"config_value":"v","config_value_type":1,"switch_state":0})", 1},
      {"long", std::string(5000, 'x'), 1},
      {"negative op", "k", -7},
      {"largest op", "k", std::numeric_limits<int32_t>::max()},
      {"smallest op", "k", std::numeric_limits<int32_t>::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config entry;
    entry.key.value = c.text;
    entry.value.value = c.text;
    entry.op.value = c.op;
    entry.debugInfo.value = c.text;
    entry.report.value.hitSubTaskID.value = c.text;
    entry.bizContent.value.zel.value.expData.value = c.text;
    // The extra "c" makes this member differ from expData, so a codec that swapped the two would
    // be noticed. With the empty text it is also the one string member that is not empty.
    entry.bizContent.value.zel.value.conditionID.value = c.text + "c";
    EXPECT_EQ(EncodeStoredConfig(entry), JsonCppWriterText(entry));
  }
  // A default-constructed entry must also match, with whatever its members start out as.
  const Config empty;
  EXPECT_EQ(EncodeStoredConfig(empty), JsonCppWriterText(empty));
}

TEST(StoredConfigCodecTest, RoundTripsEveryMember) {
  // Two-byte UTF-8, quotes and a line feed have to be escaped on writing and restored on reading.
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
    // A null text stands for 5000 opening brackets, which must come back as a plain false instead
    // of exhausting the stack.
    const std::string text = c.text != nullptr ? c.text : std::string(5000, '[');
    Config entry;
    EXPECT_FALSE(DecodeStoredConfig(text, entry));
  }
}

}  // namespace
}  // namespace konfa
