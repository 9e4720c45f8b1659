/*
 * Checks the lower-case hex digests of Md5Hex against fixed values and then against Python's
 * hashlib on pseudo-random bytes.
 */
#include "konfa/core/internal/util/md5.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/process.h"

namespace konfa {
namespace {

TEST(Md5HexTest, KnownDigests) {
  EXPECT_EQ(Md5Hex(std::string()), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex(std::string("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Md5Hex("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5HexTest, MatchesPythonHashlibAroundBlockSizes) {
  if (!ka::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 not found";
  std::mt19937 rng(11);
  // MD5 pads with at least one byte plus an 8-byte length: 55 + 9 fills a 64-byte block exactly,
  // while 56 already needs a second block.
  for (size_t length : {1u, 55u, 56u, 63u, 64u, 65u, 1000u, 100000u}) {
    std::string bytes(length, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    const auto result = ka::testing::RunPython(
        "import sys, hashlib; print(hashlib.md5(sys.stdin.buffer.read()).hexdigest(), end='')", {},
        bytes);
    ASSERT_EQ(result.exit_code, 0);
    EXPECT_EQ(Md5Hex(bytes), result.output) << "length " << length;
  }
}

}  // namespace
}  // namespace konfa
