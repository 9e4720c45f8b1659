#include "konfa/c_api/kn_json_readers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "konfa/core/internal/util/log.h"
#include "tests/support/capture_log.h"

namespace konfa {
namespace {

using Params = std::map<std::string, std::string>;

TEST(KNJsonReadersTest, ParamObjectKeepsStringsAndNumbersOnly) {
  const struct {
    const char* text;
    Params expected;
  } cases[] = {
      {R"({"a":"x","b":true})", {{"a", "x"}}},
      {R"({"n":5,"neg":-12,"zero":0})", {{"n", "5"}, {"neg", "-12"}, {"zero", "0"}}},
      {R"({"max":9223372036854775807,"u":18446744073709551615})",
       {{"max", "9223372036854775807"}, {"u", "18446744073709551615"}}},
      {R"({"f":0.1,"g":2.5,"e":1e300,"whole":2.0})",
       {{"f", "0.1"}, {"g", "2.5"}, {"e", "1e+300"}, {"whole", "2"}}},
      {R"({"nul":null,"arr":[1],"obj":{"k":"v"},"t":false,"s":""})", {{"s", ""}}},
      {R"({"utf8":"caf\u00e9"})", {{"utf8", "caf\xc3\xa9"}}},
      {R"(["a","b"])", {}},
      {R"("text")", {}},
      {R"({"a":)", {}},
      {"", {}},
      {nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(ReadParamObject(c.text), c.expected);
  }
}

TEST(KNJsonReadersTest, RealNumbersReadBackToTheSameValue) {
  for (const char* number : {"0.1", "1.7976931348623157e308", "5e-324", "-3.141592653589793",
                             "123456.789", "1e21"}) {
    SCOPED_TRACE(number);
    const Params params = ReadParamObject((std::string(R"({"v":)") + number + "}").c_str());
    ASSERT_EQ(params.count("v"), 1u);
    EXPECT_EQ(std::strtod(params.at("v").c_str(), nullptr), std::strtod(number, nullptr));
    EXPECT_LE(params.at("v").size(), std::string(number).size() + 4);
  }
}

TEST(KNJsonReadersTest, SceneIdsKeepOnlyIntegersWithin64Bits) {
  const struct {
    const char* text;
    std::vector<int64_t> expected;
  } cases[] = {
      {"[7, -3, 0]", {7, -3, 0}},
      {"[9223372036854775807, -9223372036854775808]",
       {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}},
      {"[9223372036854775808, 18446744073709551615, 1e19, 5]", {5}},
      {R"([7.5, "8", true, null, [9], {"a":1}, 10])", {10}},
      {"[7.0]", {7}},
      {"[]", {}},
      {"7", {}},
      {R"({"a":[1]})", {}},
      {"[1, 2", {}},
      {nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(ReadSceneIds(c.text), c.expected);
  }
}

TEST(KNJsonReadersTest, KeysSkipArraysAndObjectsAndReadTheRestAsText) {
  const struct {
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {R"(["a", "b.c", ""])", {"a", "b.c", ""}},
      {R"(["a", ["b"], {"c":1}, "d"])", {"a", "d"}},
      {R"([12, -1, 0.5, true, false, null])", {"12", "-1", "0.5", "true", "false", ""}},
      {R"("a")", {}},
      {R"({"a":"b"})", {}},
      {"[", {}},
      {nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(ReadKeys(c.text), c.expected);
  }
}

TEST(KNJsonReadersTest, MalformedTextIsNotShownInTheLog) {
  auto log = std::make_shared<testing::CaptureLog>();
  SetLogDelegate(log);
  EXPECT_TRUE(ReadParamObject(R"({"token":"secret-value")").empty());
  SetLogDelegate(std::weak_ptr<ILog>());
  EXPECT_TRUE(log->Contains("Failed")) << log->Text();
  EXPECT_FALSE(log->Contains("secret-value")) << log->Text();
}

TEST(KNJsonReadersTest, DeepNestingGivesAnEmptyResult) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_TRUE(ReadSceneIds(deep.c_str()).empty());
  EXPECT_TRUE(ReadKeys(deep.c_str()).empty());
}

}  // namespace
}  // namespace konfa
