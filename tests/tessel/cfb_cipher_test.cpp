/*
 * Checks tessel::CfbCipher against the openssl command and against itself. Encrypting in uneven
 * pieces, resuming from a saved state, rolling a state back and skipping cipher text must all
 * agree with one straight pass over the same bytes. The last test encrypts a whole map payload and
 * decodes it with a second cipher that starts from the same key and IV. Keys and generator seeds
 * are fixed, so a failure outside the random IV test repeats with the same data.
 */
#include "tessel/cfb_cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tessel/encrypted_value_record.h"
#include "tessel/mini_pb_coder.h"
#include "tessel/mini_pb_writer.h"
#include "tessel/tessel_log.h"
#include "tests/support/process.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const uint8_t kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// High nibble first and two digits a byte, the form openssl takes for -K and -iv: 0x2b becomes
// "2b".
std::string hex(const uint8_t* bytes, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Keeps the low 8 bits of one generator word per byte, so the same seed and length give the same
// bytes on each run.
Bytes randomBytes(size_t length, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(length);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

TEST(CfbCipherTest, PiecewiseEncryptionWithSaveRestoreEqualsOpenssl) {
  if (!ka::testing::HaveProgram("openssl")) GTEST_SKIP() << "no openssl command";
  const Bytes plain = randomBytes(1000, 3);
  const auto reference = ka::testing::RunProgram(
      {"openssl", "enc", "-aes-128-cfb", "-K", hex(kKey, 16), "-iv", hex(kIv, 16), "-nopad"},
      std::string(plain.begin(), plain.end()));
  ASSERT_EQ(reference.exit_code, 0);
  // CFB works as a stream cipher, so 1000 bytes of plain text give 1000 bytes of cipher text with
  // no padding.
  ASSERT_EQ(reference.output.size(), plain.size());

  tessel::CfbCipher cipher(kKey, 16, kIv, 16);
  Bytes out(plain.size());
  size_t done = 0;
  int piece = 1;
  while (done < plain.size()) {
    const size_t n = std::min<size_t>(piece, plain.size() - done);
    cipher.encrypt(plain.data() + done, out.data() + done, n);
    done += n;
    // The sizes run 1, 4, 13, 3, 10, 31 and stay between 1 and 37; the min above trims the last
    // one to what is left.
    piece = piece * 3 % 37 + 1;  // odd sizes across block edges
    // done runs 1, 5, 18, so the first resume comes at 18, two bytes into the second block: the
    // saved state has to carry the offset within a block as well as the vector.
    if (done % 3 == 0) {
      // Resume from a saved state in a fresh holder.
      tessel::CfbCipher resumed(kKey, 16);
      resumed.setState(cipher.currentState());
      cipher = std::move(resumed);
    }
  }
  EXPECT_EQ(std::string(out.begin(), out.end()), reference.output);

  // Decrypting in other pieces gives the plain text back.
  tessel::CfbCipher decryptor(kKey, 16, kIv, 16);
  Bytes back(plain.size());
  // 7 and 9 bytes fill the first block in two calls, and the third call starts on a block edge.
  decryptor.decrypt(out.data(), back.data(), 7);
  decryptor.decrypt(out.data() + 7, back.data() + 7, 9);
  decryptor.decrypt(out.data() + 16, back.data() + 16, plain.size() - 16);
  EXPECT_EQ(back, plain);
}

TEST(CfbCipherTest, ResetIvAndInPlace) {
  tessel::CfbCipher withoutIv(kKey, 16);
  // With no IV given, the first 16 key bytes serve as the starting vector.
  EXPECT_EQ(std::memcmp(withoutIv.currentState().vector, kKey, 16), 0);
  // A key over 16 bytes is cut: of these 21 the first 16 count.
  tessel::CfbCipher longKey("0123456789abcdefEXTRA", 21);
  EXPECT_EQ(std::memcmp(longKey.key(), "0123456789abcdef", 16), 0);
  tessel::CfbCipher a(kKey, 16, kIv, 16);
  tessel::CfbCipher b(kKey, 16, kIv, 16);
  Bytes data = randomBytes(16, 5);
  Bytes copy = data;
  // Source and destination are the same buffer. The first call stops inside a block, so the second
  // must go on from byte 7 to match the single 16-byte call.
  a.encrypt(data.data(), data.data(), 7);
  a.encrypt(data.data() + 7, data.data() + 7, 9);
  b.encrypt(copy.data(), copy.data(), 16);
  EXPECT_EQ(data, copy);
}

TEST(CfbCipherTest, RollBackAndSkipReachTheSameStates) {
  // The starts put the state before any byte, inside a block and after exactly one full block. The
  // lengths stay within a block, fill one, pass it by a byte or span several.
  for (size_t start : {0u, 5u, 16u}) {
    for (size_t length : {1u, 11u, 16u, 17u, 40u, 300u}) {
      SCOPED_TRACE(std::to_string(start) + "+" + std::to_string(length));
      const Bytes plain = randomBytes(start + length + 20, static_cast<unsigned>(length));
      tessel::CfbCipher cipher(kKey, 16, kIv, 16);
      Bytes encrypted(plain.size());
      cipher.encrypt(plain.data(), encrypted.data(), start);
      const tessel::CfbCipherState before = cipher.currentState();
      cipher.encrypt(plain.data() + start, encrypted.data() + start, length);
      const tessel::CfbCipherState after = cipher.currentState();
      // These 20 bytes are no part of the rolled-back range; the skip check below decrypts them as
      // its tail.
      cipher.encrypt(plain.data() + start + length, encrypted.data() + start + length, 20);

      tessel::CfbCipher walker(kKey, 16);
      walker.setState(after);
      tessel::CfbCipherState rolled;
      // Walks from the state after the range to the one before it, given the cipher text and plain
      // text of that range alone. Offset and vector must both match, so a start of 16 also pins
      // down how a completed block is represented.
      walker.rollBack(encrypted.data() + start, plain.data() + start, length, &rolled);
      EXPECT_EQ(rolled.offset, before.offset);
      EXPECT_EQ(std::memcmp(rolled.vector, before.vector, 16), 0);
      // Decrypting from the rolled-back state gives the plain bytes.
      tessel::CfbCipher clone = walker.cloneWithState(rolled);
      EXPECT_TRUE(clone.isClone());
      Bytes back(length);
      clone.decrypt(encrypted.data() + start, back.data(), length);
      EXPECT_EQ(back, Bytes(plain.begin() + start, plain.begin() + start + length));

      // Skipping the cipher text lands where decrypting it would.
      tessel::CfbCipher skipper(kKey, 16);
      skipper.setState(before);
      skipper.skip(encrypted.data() + start, length);
      Bytes tail(20);
      skipper.decrypt(encrypted.data() + start + length, tail.data(), 20);
      // In CFB the key stream depends on the cipher text before it, so a wrong vector or offset
      // after the skip would garble this tail.
      EXPECT_EQ(tail, Bytes(plain.end() - 20, plain.end()));
    }
  }
}

TEST(CfbCipherTest, RandomIvsDiffer) {
  uint8_t a[16];
  uint8_t b[16];
  tessel::CfbCipher::fillRandomIV(a);
  tessel::CfbCipher::fillRandomIV(b);
  EXPECT_NE(std::memcmp(a, b, 16), 0);
}

// An encrypted payload: holder, "small" with a 255-byte value, "large"
// with a 256-byte value, encrypted as one stream.
TEST(CfbCipherTest, CryptReaderKeepsLargeValuesInTheFile) {
  tessel::setTesselLogLevel(9);
  Bytes payload(600);
  tessel::MiniPBWriter writer(payload.data(), payload.size());
  // Takes four bytes, ff ff ff 07, ahead of the first record.
  writer.writeRawVarint32(0x00FFFFFF);
  const Bytes small = randomBytes(255, 1);
  const Bytes large = randomBytes(256, 2);
  writer.writeString("small");
  writer.writeData(tessel::ValueBuffer(small.data(), small.size()));
  writer.writeString("large");
  writer.writeData(tessel::ValueBuffer(large.data(), large.size()));
  const size_t size = writer.getPosition();
  tessel::CfbCipher cipher(kKey, 16, kIv, 16);
  cipher.encrypt(payload.data(), payload.data(), size);

  // Decoding begins at byte 0 of the stream, so this cipher needs the same key and IV as the one
  // that encrypted it.
  tessel::CfbCipher reader(kKey, 16, kIv, 16);
  tessel::CryptDictionary dictionary;
  ASSERT_TRUE(tessel::MiniPBCoder::decodeOneMap(
      dictionary, tessel::ValueBuffer(payload.data(), size, true), 0, false, reader));
  ASSERT_EQ(dictionary.size(), 2u);
  // The two values sit on either side of the limit: 255 bytes are held in memory, 256 stay in the
  // payload.
  EXPECT_EQ(dictionary["small"].kind, tessel::EncryptedValueRecord::Heap);
  EXPECT_EQ(dictionary["large"].kind, tessel::EncryptedValueRecord::InFile);
  for (const auto& [key, expected] : {std::make_pair("small", small), std::make_pair("large", large)}) {
    // Needs the payload start and a cipher, because the large value is still to be decrypted from
    // there.
    tessel::ValueBuffer value = dictionary[key].toValueBuffer(payload.data(), reader);
    EXPECT_EQ(Bytes(value.getPtr(), value.getPtr() + value.length()), expected) << key;
  }
  tessel::setTesselLogLevel(1);
}

}  // namespace
