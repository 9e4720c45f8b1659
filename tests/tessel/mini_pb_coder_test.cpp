/*
 * Checks the varint-based wire format from both ends: the writer's exact bytes, the reader's
 * results and exceptions, and the coder that replays a payload of key and value records into a
 * dictionary. Expected bytes are spelled out by hand, so writer and reader cannot agree on a
 * shared mistake. ValueBuffer, which carries payloads and values between them, is tested for its
 * storage kinds and moves. Random payloads then check that decoded records stay inside their
 * input. Borrowed buffers are used throughout, so the backing storage has to outlive them.
 */
#include "tessel/mini_pb_coder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessel/cfb_cipher.h"
#include "tessel/encrypted_value_record.h"
#include "tessel/mini_pb_reader.h"
#include "tessel/mini_pb_writer.h"
#include "tessel/tessel_log.h"

namespace {

using tessel::MiniPBReader;
using tessel::MiniPBWriter;
using tessel::ValueBuffer;
using Bytes = std::vector<uint8_t>;

// For tests that feed broken input on purpose: the level goes above errors for the test and back
// to Info after it.
class QuietLog : public ::testing::Test {
 protected:
  void SetUp() override { tessel::setTesselLogLevel(tessel::TesselLogLevelError + 1); }
  void TearDown() override { tessel::setTesselLogLevel(tessel::TesselLogLevelInfo); }
};

// Runs one write on a 16-byte area and returns just the bytes up to the writer's position. The
// longest case, a 64-bit varint, needs 10.
template <typename Write>
Bytes written(Write write) {
  uint8_t area[16] = {};
  MiniPBWriter writer(area, sizeof(area));
  write(writer);
  return Bytes(area, area + writer.getPosition());
}

TEST(MiniPBTest, VarintEncodings) {
  struct Case {
    const char* what;
    Bytes bytes;
    Bytes expected;
  };
  // Varints put the low seven bits first, with the high bit set while more follow: 300 is 2 * 128
  // + 44, so 0x2c becomes 0xac and 0x02 comes after it. writeInt32 sign-extends to 64 bits, so -1
  // takes ten bytes there but five through writeRawVarint32.
  const Case cases[] = {
      {"0", written([](MiniPBWriter& w) { w.writeRawVarint32(0); }), {0x00}},
      {"127", written([](MiniPBWriter& w) { w.writeRawVarint32(127); }), {0x7f}},
      {"128", written([](MiniPBWriter& w) { w.writeRawVarint32(128); }), {0x80, 0x01}},
      {"300", written([](MiniPBWriter& w) { w.writeRawVarint32(300); }), {0xac, 0x02}},
      {"2^31", written([](MiniPBWriter& w) { w.writeRawVarint32(INT32_MIN); }),
       {0x80, 0x80, 0x80, 0x80, 0x08}},
      {"0xFFFFFFFF", written([](MiniPBWriter& w) { w.writeRawVarint32(-1); }),
       {0xff, 0xff, 0xff, 0xff, 0x0f}},
      {"2^63", written([](MiniPBWriter& w) { w.writeRawVarint64(INT64_MIN); }),
       {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
      {"int32 -1", written([](MiniPBWriter& w) { w.writeInt32(-1); }),
       {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
      {"int32 300", written([](MiniPBWriter& w) { w.writeInt32(300); }), {0xac, 0x02}},
      {"bool", written([](MiniPBWriter& w) { w.writeBool(true); }), {0x01}},
      {"fixed32", written([](MiniPBWriter& w) { w.writeRawLittleEndian32(0x01020304); }),
       {0x04, 0x03, 0x02, 0x01}},
      {"double 1.0", written([](MiniPBWriter& w) { w.writeDouble(1.0); }),
       {0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
      {"string", written([](MiniPBWriter& w) { w.writeString("hi"); }), {0x02, 'h', 'i'}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bytes, c.expected) << c.what;

  // One byte holds seven bits, so the size steps up between 127 and 128.
  EXPECT_EQ(tessel::pbRawVarint32Size(127), 1u);
  EXPECT_EQ(tessel::pbRawVarint32Size(128), 2u);
  EXPECT_EQ(tessel::pbRawVarint32Size(0xFFFFFFFFu), 5u);
  EXPECT_EQ(tessel::pbInt32Size(-1), 10u);
}

TEST(MiniPBTest, ReadsBackWhatWasWritten) {
  uint8_t area[64];
  MiniPBWriter writer(area, sizeof(area));
  writer.writeInt32(-1);
  writer.writeInt32(INT32_MAX);
  writer.writeBool(true);
  writer.writeDouble(-2.5);
  writer.writeString("text");
  writer.writeData(ValueBuffer("raw", 3));
  // The reader gets the written length and not all 64 bytes, which is what lets isAtEnd hold at
  // the end. Nothing in the stream names the types, so the reads must follow the order of the
  // writes.
  MiniPBReader reader(area, writer.getPosition());
  EXPECT_EQ(reader.readInt32(), -1);
  EXPECT_EQ(reader.readInt32(), INT32_MAX);
  EXPECT_TRUE(reader.readBool());
  EXPECT_EQ(reader.readDouble(), -2.5);
  EXPECT_EQ(reader.readString(), "text");
  // The result points into area instead of owning a copy.
  ValueBuffer data = reader.readData(false, true);
  EXPECT_TRUE(data.isBorrowed());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.getPtr()), data.length()), "raw");
  EXPECT_TRUE(reader.isAtEnd());
}

// Exception is named by the caller and Call is deduced. The handler for the expected type has to
// stand before the std::exception one, since handlers are tried in order and the general one would
// otherwise take everything.
template <typename Exception, typename Call>
void expectThrow(Call call, const std::string& text) {
  try {
    call();
    ADD_FAILURE() << "no exception, expected " << text;
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), text);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "wrong exception type: " << e.what();
  }
}

TEST(MiniPBTest, MalformedInputThrowsWithoutOverRead) {
  // The length says 5, but two bytes follow.
  const std::vector<uint8_t> truncated = {0x05, 'a', 'b'};
  expectThrow<std::out_of_range>(
      [&] { MiniPBReader(truncated.data(), truncated.size()).readString(); },
      "InvalidProtocolBuffer truncatedMessage");
  // Each byte has its continuation bit set, so the varint never ends.
  const std::vector<uint8_t> endless(10, 0xff);
  expectThrow<std::invalid_argument>(
      [&] { MiniPBReader(endless.data(), endless.size()).readRawVarint32(); },
      "InvalidProtocolBuffer malformed varint32");
  // Decodes to 0xFFFFFFFF, which is -1 as a signed length and is refused before any bytes are
  // taken.
  const std::vector<uint8_t> negative = {0xff, 0xff, 0xff, 0xff, 0x0f};
  expectThrow<std::length_error>(
      [&] { MiniPBReader(negative.data(), negative.size()).readString(); },
      "InvalidProtocolBuffer negativeSize");
  const std::vector<uint8_t> four = {1, 2, 3, 4};
  expectThrow<std::out_of_range>(
      [&] {
        MiniPBReader reader(four.data(), four.size());
        // Seeking to the very end is allowed and the read after it fails; seek(5) on the same four
        // bytes, further down, is refused at once.
        reader.seek(4);
        reader.readRawByte();
      },
      "reach end, m_position: 4, m_size: 4");
  // The length says 1 and two bytes remain. With the second flag set, the leftover byte is an
  // error too.
  const std::vector<uint8_t> exact = {0x01, 'a', 'b'};
  expectThrow<std::out_of_range>(
      [&] { MiniPBReader(exact.data(), exact.size()).readData(false, true); },
      "InvalidProtocolBuffer truncatedMessage");
  expectThrow<std::out_of_range>([&] { MiniPBReader(four.data(), 4).seek(5); }, "OutOfSpace");
}

TEST(MiniPBTest, WriterRefusesWhatDoesNotFit) {
  uint8_t area[5] = {9, 9, 9, 9, 9};
  MiniPBWriter writer(area, sizeof(area));
  writer.seek(2);
  expectThrow<std::out_of_range>([&] { writer.writeRawData("12345", 5); },
                                 "m_position: 2, numberOfBytes: 5, m_size: 5");
  // The room is checked before copying: 2 + 5 is more than 5, so not even the three bytes that
  // would fit are written.
  EXPECT_EQ(area[2], 9) << "a refused write wrote bytes";
  // The ten-byte varint is refused as a whole: the message still shows position 2, and area[2] is
  // untouched.
  expectThrow<std::out_of_range>([&] { writer.writeInt32(-1); }, "m_position: 2 m_size: 5");
  EXPECT_EQ(area[2], 9);
  writer.writeRawByte(1);
  writer.writeRawByte(2);
  writer.writeRawByte(3);
  // Bytes 2, 3 and 4 are now used, which also shows that the refused writes did not move the
  // position.
  EXPECT_EQ(writer.spaceLeft(), 0u);
  expectThrow<std::out_of_range>([&] { writer.writeRawByte(4); }, "m_position: 5 m_size: 5");
}

TEST(ValueBufferTest, InlineHeapBorrowedAndMoves) {
  // 16 bytes are stored inline and 17 are not, so these two lengths sit on either side of the
  // limit.
  const std::string sixteen(16, 'a');
  const std::string seventeen(17, 'b');
  ValueBuffer small(sixteen.data(), sixteen.size());
  ValueBuffer large(seventeen.data(), seventeen.size());
  ValueBuffer borrowed(seventeen.data(), seventeen.size(), true);
  EXPECT_TRUE(small.isInline());
  EXPECT_FALSE(large.isInline());
  EXPECT_FALSE(large.isBorrowed());
  EXPECT_TRUE(borrowed.isBorrowed());
  // Borrowing keeps the caller's pointer.
  EXPECT_EQ(borrowed.getPtr(), reinterpret_cast<const uint8_t*>(seventeen.data()));
  // Equality goes by content, not by how the bytes are held.
  EXPECT_TRUE(large == borrowed);
  EXPECT_FALSE(large == small);

  ValueBuffer moved(std::move(large));
  // A moved-from buffer is left empty, and the test reads it on purpose.
  EXPECT_EQ(large.length(), 0u);
  EXPECT_EQ(moved.length(), 17u);
  // Takes over the 17 bytes but reports only the first 5.
  ValueBuffer prefix(std::move(moved), 5);
  EXPECT_EQ(prefix.length(), 5u);
  EXPECT_EQ(std::memcmp(prefix.getPtr(), "bbbbb", 5), 0);
  // Move assignment swaps the two buffers, so prefix ends up with the 16 bytes small had.
  small = std::move(prefix);
  EXPECT_EQ(small.length(), 5u);
  EXPECT_EQ(prefix.length(), 16u);  // the exchange
  EXPECT_EQ(ValueBuffer(100).length(), 100u);
}

// Payload: holder, a=[x], b=[1 2], a=[] (deleted), c=[7].
ValueBuffer samplePayload(std::vector<uint8_t>& storage) {
  // Records start at 4 (a), 8 (b), 13 (the empty a) and 16 (c). The returned buffer borrows from
  // storage and goes stale if the vector reallocates.
  storage = {0xff, 0xff, 0xff, 0x07, 1, 'a', 1, 'x', 1, 'b', 2, 1, 2, 1, 'a', 0, 1, 'c', 1, 7};
  return ValueBuffer(storage.data(), storage.size(), true);
}

TEST_F(QuietLog, DecodeReplaysRecordsInOrder) {
  std::vector<uint8_t> storage;
  ValueBuffer payload = samplePayload(storage);
  const uint8_t* base = storage.data();
  tessel::PlainDictionary dictionary;
  ASSERT_TRUE(tessel::MiniPBCoder::decodeOneMap(dictionary, payload, 0, false));
  // The empty value at 13 removes the a set at 4, which leaves b and c.
  EXPECT_EQ(dictionary.size(), 2u);
  EXPECT_FALSE(dictionary.contains("a", base));
  const tessel::KeyValueRecord* b = dictionary.find("b", base);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->offset, 8u);
  // Covers what precedes the value: key length, key and value length, bytes 8 to 10. The value is
  // at 11 and 12, so its second byte is 2.
  EXPECT_EQ(b->computedSize, 3u);
  EXPECT_EQ(b->valueSize, 2u);
  EXPECT_EQ(b->valuePtr(storage.data())[1], 2);
  EXPECT_EQ(tessel::KeyIndex::keyOf(*b, base), "b");
  ASSERT_NE(dictionary.find("c", base), nullptr);
  EXPECT_EQ(dictionary.find("c", base)->offset, 16u);
  // A partial decode from a record boundary adds to what is there.
  tessel::PlainDictionary partial;
  // Stands in for the result of an earlier decode: key size 1, value size 2, offset 8.
  partial.insertOrAssign("b", tessel::KeyValueRecord(1, 2, 8), base);
  // 16 is where c begins. The holder is found at the front only, so none is skipped here.
  ASSERT_TRUE(tessel::MiniPBCoder::decodeOneMap(partial, payload, 16, true));
  EXPECT_EQ(partial.size(), 2u);
  EXPECT_TRUE(partial.contains("c", base));
}

TEST_F(QuietLog, FailedDecodeKeepsOrExtendsTheDictionary) {
  std::vector<uint8_t> storage;
  samplePayload(storage);
  storage.push_back(5);  // a key length with no key behind it
  // Built again after push_back, which may have moved the bytes and has changed their count.
  ValueBuffer payload(storage.data(), storage.size(), true);
  tessel::PlainDictionary kept;
  kept.insertOrAssign("b", tessel::KeyValueRecord(1, 2, 8), storage.data());
  // Without the greedy flag a failed decode leaves the dictionary as it was: c was readable, yet
  // it is not added.
  EXPECT_FALSE(tessel::MiniPBCoder::decodeOneMap(kept, payload, 0, false));
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept.contains("b", storage.data()));
  tessel::PlainDictionary greedy;
  EXPECT_FALSE(tessel::MiniPBCoder::decodeOneMap(greedy, payload, 0, true));
  EXPECT_EQ(greedy.size(), 2u);  // b and c decoded before the failure
}

TEST_F(QuietLog, RandomBytesNeverCrashTheDecoders) {
  // A fixed seed makes a failing round repeatable.
  std::mt19937 random(1234);
  tessel::CfbCipher cipher("0123456789abcdef", 16);
  for (int round = 0; round < 20000; ++round) {
    // Exactly sized heap blocks, so a sanitizer sees any over-read.
    const size_t length = random() % 48;
    auto bytes = std::make_unique<uint8_t[]>(length);
    for (size_t i = 0; i < length; ++i) {
      const uint32_t r = random();
      // About a quarter of the bytes become 0xff, which makes overlong varints and huge lengths
      // common. The others use bits 8 to 15, apart from the two bits that made the choice.
      bytes[i] = static_cast<uint8_t>((r & 3) == 0 ? 0xff : r >> 8);
    }
    ValueBuffer payload(bytes.get(), length, true);
    tessel::PlainDictionary plain;
    // The result is ignored because both outcomes are fine for random bytes; what counts is where
    // the resulting records point. Even rounds decode greedily, odd ones do not.
    tessel::MiniPBCoder::decodeOneMap(plain, payload, 0, round % 2 == 0);
    tessel::CryptDictionary crypt;
    tessel::MiniPBCoder::decodeOneMap(crypt, payload, 0, true, cipher);
    plain.forEach([&](const tessel::KeyValueRecord& record) {
      // Records are later read straight from the payload, so header, key and value must all end
      // within it.
      ASSERT_LE(record.offset + record.recordSize(), length);
      const std::string_view key = tessel::KeyIndex::keyOf(record, bytes.get());
      // keyOf gives an empty view when the header is too short for its key, and this catches such
      // a record.
      ASSERT_EQ(key.size(), record.keySize);
      ASSERT_LE(reinterpret_cast<const uint8_t*>(key.data()) + key.size(), bytes.get() + length);
    });
    for (const auto& [key, record] : crypt) {
      // The bound matters for records whose value is still in the payload.
      if (record.kind == tessel::EncryptedValueRecord::InFile) {
        ASSERT_LE(record.offset + record.recordSize(), length) << key;
      }
    }
    MiniPBReader reader(bytes.get(), length);
    // An exception is a proper answer to bad input here. As 5 and 2 share no factor, readData
    // meets both values of its second flag.
    try {
      switch (round % 5) {
        case 0: reader.readString(); break;
        case 1: reader.readData(true, round % 2 == 0); break;
        case 2: reader.readInt32(); break;
        case 3: reader.readDouble(); break;
        default: reader.readBool(); break;
      }
    } catch (const std::exception&) {
    }
  }
}

TEST_F(QuietLog, EncodeDataWithObject) {
  ValueBuffer value("abc", 3);
  ValueBuffer one = tessel::MiniPBCoder::encodeDataWithObject(value);
  // The literal is split because a hex escape takes in as many hex digits as follow, and a, b and
  // c are hex digits.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(one.getPtr()), one.length()), "\x03" "abc");
  ValueBuffer empty;
  // A pair with an empty key is left out, while an empty value is written with length 0. The
  // leading 9 counts the bytes behind it: six for k and three for e. The expected string is given
  // its length of 10, since its last byte is a zero.
  ValueBuffer pairs =
      tessel::MiniPBCoder::encodeDataWithObject({{"k", &value}, {"", &value}, {"e", &empty}});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pairs.getPtr()), pairs.length()),
            std::string("\x09\x01k\x03" "abc\x01" "e\x00", 10));
}

}  // namespace
