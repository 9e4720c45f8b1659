/*
 * Holds tessel::crc32 to fixed check values, to a bit-by-bit CRC from the test support code and to
 * Python's zlib. The first argument is the CRC of the bytes so far, so feeding a buffer in pieces
 * must give the value of the whole. Lengths and start offsets are picked to reach the different
 * paths of a block-wise implementation.
 */
#include "tessel/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "tests/support/bitwise_crc32.h"
#include "tests/support/process.h"

namespace {

TEST(Crc32Test, KnownValuesAndSeeds) {
  EXPECT_EQ(tessel::crc32(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(tessel::crc32(0x1234u, "x", 0), 0x1234u);  // empty range keeps the seed
  // A null pointer gives 0 and drops the seed, unlike the empty range above.
  EXPECT_EQ(tessel::crc32(0x1234u, nullptr, 5), 0u);
  const uint32_t first = tessel::crc32(0, "12345", 5);
  EXPECT_EQ(tessel::crc32(first, "6789", 4), 0xCBF43926u);
}

TEST(Crc32Test, EqualsABitwiseCrcInPiecesAndWhole) {
  std::mt19937 random(11);
  // Around the lengths where the 64-byte folding starts and hands its
  // last 16-byte block and tail back, from unaligned starts too.
  for (size_t length : {0u, 1u, 3u, 16u, 127u, 128u, 129u, 143u, 144u, 191u, 192u, 255u, 4099u,
                        65536u}) {
    for (size_t start : {0u, 1u, 7u}) {
      SCOPED_TRACE(testing::Message() << length << " from " << start);
      std::string buffer(start + length, '\0');
      for (char& c : buffer) c = static_cast<char>(random());
      const std::string bytes = buffer.substr(start);
      const uint32_t whole = ka::testing::BitwiseCrc32(bytes);
      EXPECT_EQ(tessel::crc32(0, buffer.data() + start, length), whole);
      // 192 splits into 64 and 128, while 0 and 1 give an empty first piece.
      const size_t cut = length / 3;
      const uint32_t first = tessel::crc32(0, buffer.data() + start, cut);
      EXPECT_EQ(tessel::crc32(first, buffer.data() + start + cut, length - cut), whole);
    }
  }
  // Checks the reference itself against the published value.
  EXPECT_EQ(ka::testing::BitwiseCrc32("123456789"), 0xCBF43926u);
}

TEST(Crc32Test, EqualsPythonZlibOnRandomBuffers) {
  std::mt19937 random(7);
  std::string input;
  std::ostringstream expected;
  for (size_t length : {1u, 7u, 8u, 9u, 63u, 4096u, 100001u}) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    // The script cuts each record by its decimal length, so newlines among the random bytes do no
    // harm.
    input += std::to_string(length) + "\n" + bytes;
    expected << tessel::crc32(0, bytes.data(), bytes.size()) << "\n";
  }
  const auto result = ka::testing::RunPython(
      "import sys, zlib\n"
      "data = sys.stdin.buffer.read()\n"
      "out = []\n"
      "while data:\n"
      "    n, data = data.split(b'\\n', 1)\n"
      "    n = int(n)\n"
      "    out.append(str(zlib.crc32(data[:n])))\n"
      "    data = data[n:]\n"
      "print('\\n'.join(out))\n",
      {}, input);
  ASSERT_EQ(result.exit_code, 0);
  // print ends with a newline, matching the one after the last expected value.
  EXPECT_EQ(result.output, expected.str());
}

}  // namespace
