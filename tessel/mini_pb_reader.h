// Bounded reader of the MiniPB encoding (varints, little-endian fixed
// numbers, length-prefixed bytes) over memory it does not own. Every
// bound violation throws (std::out_of_range, std::invalid_argument,
// std::length_error) before any byte past the end is read. One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tessel/key_value_record.h"
#include "tessel/value_buffer.h"

namespace tessel {

// Decodes a varint32 from successive bytes of `readByte` (which throws at
// the end of its input). A sign-extended negative number takes ten bytes.
template <typename ReadByte>
int32_t decodeRawVarint32(ReadByte readByte) {
  uint32_t result = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    const uint8_t byte = readByte();
    result |= static_cast<uint32_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return static_cast<int32_t>(result);
  }
  for (int i = 0; i < 5; ++i) {
    if ((readByte() & 0x80) == 0) return static_cast<int32_t>(result);
  }
  throw std::invalid_argument("InvalidProtocolBuffer malformed varint32");
}

// A length read before the bytes it announces: never negative, never
// more than what is left.
inline uint32_t checkedLength(int32_t length, size_t bytesLeft) {
  if (length < 0) throw std::length_error("InvalidProtocolBuffer negativeSize");
  if (static_cast<size_t>(length) > bytesLeft) {
    throw std::out_of_range("InvalidProtocolBuffer truncatedMessage");
  }
  return static_cast<uint32_t>(length);
}

class MiniPBReader {
 public:
  MiniPBReader(const void* ptr, size_t size)
      : ptr_(static_cast<const uint8_t*>(ptr)), size_(size) {}
  explicit MiniPBReader(const ValueBuffer& buffer) : MiniPBReader(buffer.getPtr(), buffer.length()) {}

  uint8_t readRawByte();
  int32_t readRawVarint32() {
    // Most varints of a payload are single bytes (short keys and values).
    if (position_ < size_ && ptr_[position_] < 0x80) return ptr_[position_++];
    return readRawVarint32Slow();
  }
  int64_t readRawVarint64();
  int32_t readInt32() { return readRawVarint32(); }
  bool readBool() { return readRawVarint32() != 0; }
  int64_t readRawLittleEndian64();
  double readDouble();
  std::string readString();
  void readString(std::string& out);
  // A length-prefixed byte string: borrowed unless `copy`; with `exact`
  // its length must be all that is left.
  ValueBuffer readData(bool copy = false, bool exact = false);
  // Starts a record at the current position: reads its key, borrowed
  // from the bytes under the reader.
  std::string_view readKeyWithRecord(KeyValueRecord& record);
  // Reads the value length into the record and skips the value.
  void readValueIntoRecord(KeyValueRecord& record);
  void seek(size_t count);

  bool isAtEnd() const { return position_ >= size_; }
  size_t getPosition() const { return position_; }
  size_t bytesLeft() const { return size_ - position_; }

 private:
  int32_t readRawVarint32Slow();
  uint32_t readLength();

  const uint8_t* ptr_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace tessel
