/*
 * Checks the random request keys and the AES-CTR routines. Keys are judged by length, alphabet,
 * distinctness and character frequencies over a large sample. The cipher is compared with the
 * openssl command line and then reversed, using a generated key and an all-zero vector.
 */
#include "konfa/core/internal/encryption/konfa_aes.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <map>
#include <set>

#include "tests/support/openssl_cli.h"
#include "tests/support/process.h"

namespace konfa {
namespace {

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

TEST(GenerateRandomKeyTest, KeysAreDistinctAndUniformOverTheAlphabet) {
  constexpr int kKeys = 4000;
  std::set<std::string> keys;
  std::map<char, int> counts;
  for (int i = 0; i < kKeys; ++i) {
    const std::string key = GenerateRandomKey();
    ASSERT_EQ(key.size(), 16u);
    for (char c : key) {
      // The std::string leaves out the array's terminator, so a zero byte in a key fails here as
      // well.
      ASSERT_NE(std::string(kAlphabet).find(c), std::string::npos) << "character " << int(c);
      ++counts[c];
    }
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), static_cast<size_t>(kKeys));
  // Chi-square over 62 characters (61 degrees of freedom, mean 61): a
  // modulo bias of the byte draw alone would add several hundred.
  const double expected = kKeys * 16.0 / 62;
  double chi_square = 0;
  for (const char* c = kAlphabet; *c != '\0'; ++c) {
    // Indexing the map gives 0 for a character that never came up. Its term is then the whole
    // expected count, 64000 / 62 or about 1032, which alone breaks the limit.
    const double diff = counts[*c] - expected;
    chi_square += diff * diff / expected;
  }
  // The standard deviation is about 11 (the root of 122), so 130 lies some six deviations above
  // the mean and chance failures are very rare.
  EXPECT_LT(chi_square, 130.0);
}

std::string Random(size_t length) {
  std::string bytes(length, '\0');
  if (length > 0) RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(length));
  return bytes;
}

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(AesCtrTest, MatchesTheOpensslCommandLineBothWays) {
  if (!ka::testing::HaveProgram("openssl")) GTEST_SKIP() << "openssl not found";
  const unsigned char zero_iv[16] = {};
  const std::string key = GenerateRandomKey();
  // The lengths lie around the 16-byte block. 4099 bytes need 257 blocks, so the counter runs from
  // 0 to 256 and carries into its second byte.
  for (size_t length : {0u, 1u, 15u, 16u, 17u, 4099u}) {
    SCOPED_TRACE(length);
    const std::string clear = Random(length);
    std::string cipher(length, '\0');
    // CTR mode adds no padding, so output and input have the same length, even for 0 bytes.
    ASSERT_EQ(AesEncrypt(Bytes(clear), length, Bytes(key), zero_iv,
                         reinterpret_cast<unsigned char*>(cipher.data())),
              length);
    EXPECT_EQ(cipher, ka::testing::OpensslAesCtr(clear, key));
    std::string back(length, '\0');
    ASSERT_EQ(AesDecrypt(Bytes(cipher), length, Bytes(key), zero_iv,
                         reinterpret_cast<unsigned char*>(back.data())),
              length);
    EXPECT_EQ(back, clear);
  }
}

}  // namespace
}  // namespace konfa
