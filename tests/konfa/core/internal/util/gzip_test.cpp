/*
 * Checks GzipDecompress on streams made by python3, so the compressor is independent of the code
 * under test. It covers the zlib and gzip wrappers, a large stream, the size cap, malformed input
 * and a truncated stream. Rejected input is reported by a std::runtime_error with a fixed message,
 * whereas truncated input quietly gives the part that could be inflated.
 */
#include "konfa/core/internal/util/gzip.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/process.h"

namespace konfa {
namespace {

// Far above any size used here, so only tests that pass their own cap can run into it.
constexpr size_t kCap = 1000000000;

// Compresses `data` with python3's zlib/gzip in the given form.
std::string PythonCompress(const std::string& form, const std::string& data) {
  const auto result = ka::testing::RunPython(
      "import sys, zlib, gzip\n"
      "form = sys.argv[1]; data = sys.stdin.buffer.read()\n"
      "if form == 'zlib': out = zlib.compress(data, 9)\n"
      "elif form == 'gzip': out = gzip.compress(data)\n"
      "elif form == 'raw':\n"
      "    c = zlib.compressobj(9, zlib.DEFLATED, -15); out = c.compress(data) + c.flush()\n"
      "elif form == 'dict':\n"
      "    c = zlib.compressobj(9, zlib.DEFLATED, 15, zdict=b'dictionary words'); "
      "out = c.compress(data) + c.flush()\n"
      "sys.stdout.buffer.write(out)\n",
      {form}, data);
  // An unknown form leaves `out` unset in the script, which then exits with an error and is caught
  // here.
  EXPECT_EQ(result.exit_code, 0);
  return result.output;
}

std::string Inflate(const std::string& bytes, size_t cap = kCap) {
  // Old content must be replaced, even when the input is empty.
  std::string out = "stale";
  GzipDecompress(bytes.data(), bytes.size(), &out, cap);
  return out;
}

class GzipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ka::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 not found";
  }
};

TEST_F(GzipTest, ZlibAndGzipOfTheSameDataInflateAlike) {
  const std::string data = R"({"code":0,"configs":[{"key":"a","value":"{}"}]})";
  EXPECT_EQ(Inflate(PythonCompress("zlib", data)), data);
  EXPECT_EQ(Inflate(PythonCompress("gzip", data)), data);
}

TEST_F(GzipTest, LargeHighRatioStreamNeedsManySteps) {
  std::string data(6 * 1024 * 1024, 'a');
  // Puts a marker at each of the 1536 blocks of 4096 bytes, cycling through 'b' to 'u', so a lost
  // or repeated chunk changes the result.
  for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<char>('b' + (i / 4096) % 20);
  const std::string packed = PythonCompress("gzip", data);
  ASSERT_LT(packed.size() * 100, data.size()) << "the fixture should expand a lot";
  EXPECT_EQ(Inflate(packed), data);
}

TEST_F(GzipTest, FailuresThrowWithZlibOrCapMessages) {
  // The two cap cases fail at different points. The packed x's are short but inflate to 100000
  // bytes, past the cap of 1000. The 600 raw bytes are refused by their input size, before the
  // missing header is noticed.
  const struct {
    std::string input;
    size_t cap;
    const char* message;
  } cases[] = {
      {"plain text, not compressed", kCap, "incorrect header check"},
      {PythonCompress("raw", "raw deflate has no header"), kCap, "incorrect header check"},
      // A stream asking for a preset dictionary has no message of its own.
      {PythonCompress("dict", "needs a dictionary words"), kCap, "need dictionary"},
      {PythonCompress("zlib", std::string(100000, 'x')), 1000,
       "size of output string will use more memory then intended when decompressing"},
      {std::string(600, 'x'), 1000, "size may use more memory than intended when decompressing"},
  };
  for (const auto& c : cases) {
    try {
      Inflate(c.input, c.cap);
      ADD_FAILURE() << "no failure for: " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(GzipTest, EmptyInputGivesEmptyOutput) { EXPECT_EQ(Inflate(std::string()), ""); }

TEST_F(GzipTest, TruncatedStreamReturnsWhatWasInflated) {
  std::string data;
  // The multiplication scatters the numbers, for example 0, 7919, 5831, so the data stays hard to
  // compress and half the stream holds a real part of it.
  for (int i = 0; i < 20000; ++i) data += std::to_string(i * 7919 % 10007) + ",";
  const std::string packed = PythonCompress("zlib", data);
  const std::string partial = Inflate(packed.substr(0, packed.size() / 2));
  EXPECT_FALSE(partial.empty());
  EXPECT_LT(partial.size(), data.size());
  // The partial output must be an exact prefix of the data, not merely shorter.
  EXPECT_EQ(data.compare(0, partial.size(), partial), 0);
}

}  // namespace
}  // namespace konfa
