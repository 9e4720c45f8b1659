#include "tessel/key_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "tessel/key_value_record.h"

namespace {

using tessel::KeyIndex;
using tessel::KeyValueRecord;

// Records laid out as a store writes them: key length varint, key, value
// length varint, value.
class Payload {
 public:
  Payload() { bytes_.reserve(1 << 20); }
  KeyValueRecord Append(const std::string& key, size_t valueLength) {
    const size_t offset = bytes_.size();
    Varint(key.size());
    bytes_.insert(bytes_.end(), key.begin(), key.end());
    Varint(valueLength);
    bytes_.insert(bytes_.end(), valueLength, 'v');
    return KeyValueRecord(static_cast<uint32_t>(key.size()), static_cast<uint32_t>(valueLength),
                          static_cast<uint32_t>(offset));
  }
  const uint8_t* data() const { return bytes_.data(); }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  void Varint(size_t value) {
    while (value >= 0x80) {
      bytes_.push_back(static_cast<uint8_t>(value | 0x80));
      value >>= 7;
    }
    bytes_.push_back(static_cast<uint8_t>(value));
  }
  std::vector<uint8_t> bytes_;
};

// Sets, overwrites and erases at random against an ordered map; every
// key is then looked up and every record visited once. Small key spaces
// make long probe runs, so erasing moves slots back often.
TEST(KeyIndexTest, AgreesWithAMapThroughSetsOverwritesAndErases) {
  struct Round {
    int keys;
    int operations;
    size_t reserved;
  };
  for (const Round& round : {Round{8, 2000, 0}, Round{300, 20000, 0}, Round{5000, 60000, 6000}}) {
    SCOPED_TRACE(round.keys);
    std::mt19937 random(round.keys);
    Payload payload;
    KeyIndex index;
    index.reserve(round.reserved);
    std::map<std::string, uint32_t> expected;  // key -> record offset
    for (int i = 0; i < round.operations; ++i) {
      // Keys of 1 to 40 bytes, so every length branch of the hash runs.
      const int n = static_cast<int>(random() % round.keys);
      const std::string key = std::string(n % 40, 'k') + std::to_string(n);
      if (random() % 4 == 0) {
        EXPECT_EQ(index.erase(key, payload.data()), expected.erase(key) == 1) << key;
      } else {
        const KeyValueRecord record = payload.Append(key, random() % 20);
        index.insertOrAssign(key, record, payload.data());
        expected[key] = record.offset;
      }
      ASSERT_EQ(index.size(), expected.size());
    }
    for (int n = 0; n < round.keys; ++n) {
      const std::string key = std::string(n % 40, 'k') + std::to_string(n);
      const KeyValueRecord* found = index.find(key, payload.data());
      const auto want = expected.find(key);
      ASSERT_EQ(found != nullptr, want != expected.end()) << key;
      if (found != nullptr) {
        EXPECT_EQ(found->offset, want->second) << key;
      }
    }
    std::map<std::string, uint32_t> visited;
    index.forEach([&](const KeyValueRecord& record) {
      visited[std::string(KeyIndex::keyOf(record, payload.data()))] = record.offset;
    });
    EXPECT_EQ(visited, expected);
  }
}

TEST(KeyIndexTest, KeysFollowThePayloadWhenItMoves) {
  Payload payload;
  KeyIndex index;
  for (int i = 0; i < 100; ++i) {
    const std::string key = "key" + std::to_string(i);
    index.insertOrAssign(key, payload.Append(key, 3), payload.data());
  }
  // The same bytes at another address, as after a remap.
  const std::vector<uint8_t> moved = payload.bytes();
  EXPECT_NE(index.find("key42", moved.data()), nullptr);
  EXPECT_TRUE(index.erase("key42", moved.data()));
  EXPECT_EQ(index.find("key42", moved.data()), nullptr);
  EXPECT_EQ(index.size(), 99u);
}

TEST(KeyIndexTest, ClearSwapAndReserve) {
  Payload payload;
  KeyIndex index;
  EXPECT_EQ(index.find("absent", payload.data()), nullptr);
  EXPECT_FALSE(index.erase("absent", payload.data()));
  index.reserve(1000);
  EXPECT_GE(index.capacity(), 1000u);
  const size_t reserved = index.capacity();
  for (int i = 0; i < 1000; ++i) {
    const std::string key = std::to_string(i);
    index.insertOrAssign(key, payload.Append(key, 1), payload.data());
  }
  EXPECT_EQ(index.capacity(), reserved);  // no growth after one sizing
  KeyIndex other;
  index.swap(other);
  EXPECT_EQ(index.size(), 0u);
  EXPECT_EQ(other.size(), 1000u);
  EXPECT_NE(other.find("999", payload.data()), nullptr);
  other.clear();
  EXPECT_EQ(other.size(), 0u);
  EXPECT_EQ(other.find("999", payload.data()), nullptr);
  int visits = 0;
  other.forEach([&](const KeyValueRecord&) { ++visits; });
  EXPECT_EQ(visits, 0);
}

TEST(KeyIndexTest, KeyOfReadsTheLengthAsWritten) {
  // A key length written in two bytes (0x83 0x00 for 3) and a header too
  // short for its key.
  const std::vector<uint8_t> bytes = {0x83, 0x00, 'a', 'b', 'c', 1, 'v'};
  KeyValueRecord padded;
  padded.offset = 0;
  padded.keySize = 3;
  padded.computedSize = 6;
  padded.valueSize = 1;
  EXPECT_EQ(KeyIndex::keyOf(padded, bytes.data()), "abc");
  KeyValueRecord broken = padded;
  broken.computedSize = 4;
  EXPECT_EQ(KeyIndex::keyOf(broken, bytes.data()), "");
}

}  // namespace
