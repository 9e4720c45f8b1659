/*
 * Checks Base64Encode and Base64Decode with fixed pairs, malformed text and random bytes. The
 * fixed cases pin down padding, the strictness of the decoder and what happens to the output
 * string. The random ones are encoded by python3 as well, and the two results must agree in both
 * directions.
 */
#include "konfa/core/internal/util/base64.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/process.h"

namespace konfa {
namespace {

// The output starts non-empty so that an encoder which appends, or skips empty input, gives a
// wrong result.
std::string Encode(const std::string& bytes) {
  std::string out = "old";
  Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &out);
  return out;
}

// The last case has its length spelled out because it begins with a zero byte. 00 ff 10 splits
// into the six-bit values 0, 15, 60 and 16, which are A, P, 8 and Q.
TEST(Base64Test, EncodesAndDecodesFixedCases) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {{"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {"ABCD", "QUJDRA=="},
               {std::string("\0\xff\x10", 3), "AP8Q"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.bytes), c.text);
    std::string decoded = "old";
    ASSERT_TRUE(Base64Decode(c.text.data(), c.text.size(), &decoded)) << c.text;
    EXPECT_EQ(decoded, c.bytes);
  }
}

// Q and R are 16 and 17, or 010000 010001. The first eight bits are 'A'; the remaining 0001 is
// dropped, where "QQ==" would leave 0000.
TEST(Base64Test, IgnoresSurplusBitsOfTheLastCharacter) {
  std::string decoded;
  ASSERT_TRUE(Base64Decode("QR==", 4, &decoded));
  EXPECT_EQ(decoded, "A");
}

TEST(Base64Test, RefusesMalformedTextAndLeavesOutputUntouched) {
  // Covers lengths that aren't a multiple of four, misplaced or surplus padding, foreign
  // characters, a zero byte, and padding before a further group.
  for (const std::string& text : std::vector<std::string>{"QUJ", "QUJDRA", "QQ=A", "Q===", "QUJD\n", "QU D", "QUJD====",
                                 "=QUJ", "QU-D", std::string("QU\0D", 4), "QQ==QUJD"}) {
    std::string out = "untouched";
    EXPECT_FALSE(Base64Decode(text.data(), text.size(), &out)) << text;
    EXPECT_EQ(out, "untouched");
  }
}

// The standard library of python3 is the independent reference.
TEST(Base64Test, MatchesPythonOnRandomInputs) {
  if (!ka::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 not found";
  // A fixed seed gives the same samples on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string input;
  std::vector<std::string> samples;
  for (size_t length : {0u, 1u, 2u, 3u, 4u, 5u, 57u, 1000u, 4097u}) {
    std::string bytes(length, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    samples.push_back(bytes);
  }
  // One sample per line, hex encoded, so the script sees exact bytes.
  for (const std::string& bytes : samples) {
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
      input.push_back(kHex[b >> 4]);
      input.push_back(kHex[b & 15]);
    }
    input.push_back('\n');
  }
  const auto result = ka::testing::RunPython(
      "import sys, base64\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "    print(base64.b64encode(bytes.fromhex(line)).decode())\n",
      {}, input);
  ASSERT_EQ(result.exit_code, 0);
  // Python prints one line per sample in the same order. The empty sample yields an empty line,
  // which keeps later samples paired with their own text.
  size_t at = 0;
  for (const std::string& bytes : samples) {
    const size_t end = result.output.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string expected = result.output.substr(at, end - at);
    at = end + 1;
    EXPECT_EQ(Encode(bytes), expected);
    std::string decoded;
    ASSERT_TRUE(Base64Decode(expected.data(), expected.size(), &decoded));
    EXPECT_EQ(decoded, bytes);
  }
}

}  // namespace
}  // namespace konfa
