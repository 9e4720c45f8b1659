/*
 * Each decoder advances one shared cursor, position_, over borrowed bytes. Multi-byte numbers are
 * assembled through readRawByte, which checks the bound at each step; length-prefixed values go
 * through readLength and then use the bytes in place. A record takes two calls in fixed order,
 * readKeyWithRecord and then readValueIntoRecord, because the second measures from the offset the
 * first stored. A throw does not move the cursor back.
 */
#include "tessel/mini_pb_reader.h"

#include <cstring>
#include <stdexcept>

namespace tessel {

uint8_t MiniPBReader::readRawByte() {
  if (position_ >= size_) {
    throw std::out_of_range("reach end, m_position: " + std::to_string(position_) +
                            ", m_size: " + std::to_string(size_));
  }
  return ptr_[position_++];
}

int32_t MiniPBReader::readRawVarint32Slow() {
  return decodeRawVarint32([this] { return readRawByte(); });
}

int64_t MiniPBReader::readRawVarint64() {
  uint64_t result = 0;
  // Ten groups of 7 bits at most, the tenth adding only bit 63. Bytes AC 02 give 0x2C + (2 << 7) =
  // 300.
  for (int shift = 0; shift < 70; shift += 7) {
    const uint8_t byte = readRawByte();
    result |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return static_cast<int64_t>(result);
  }
  throw std::invalid_argument("InvalidProtocolBuffer malformed varint64");
}

int64_t MiniPBReader::readRawLittleEndian64() {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(readRawByte()) << (8 * i);
  return static_cast<int64_t>(value);
}

double MiniPBReader::readDouble() {
  const int64_t bits = readRawLittleEndian64();
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

uint32_t MiniPBReader::readLength() {
  const int32_t length = readRawVarint32();  // moves the position first
  // Counted after the prefix is consumed, so the limit covers only the announced bytes.
  return checkedLength(length, size_ - position_);
}

std::string MiniPBReader::readString() {
  std::string out;
  readString(out);
  return out;
}

void MiniPBReader::readString(std::string& out) {
  const uint32_t length = readLength();
  out.assign(reinterpret_cast<const char*>(ptr_ + position_), length);
  position_ += length;
}

ValueBuffer MiniPBReader::readData(bool copy, bool exact) {
  const uint32_t length = readLength();
  // readLength already refused a longer length, so a difference here means bytes follow the value.
  if (exact && length != size_ - position_) {
    throw std::out_of_range("InvalidProtocolBuffer truncatedMessage");
  }
  ValueBuffer data(ptr_ + position_, length, !copy);
  position_ += length;
  return data;
}

std::string_view MiniPBReader::readKeyWithRecord(KeyValueRecord& record) {
  const size_t start = position_;
  if (start > 0xFFFFFFFFu) throw std::out_of_range("InvalidProtocolBuffer record offset");
  record.offset = static_cast<uint32_t>(start);
  const uint32_t length = readLength();
  if (length > kMaxRecordHeaderSize) {
    throw std::out_of_range("InvalidProtocolBuffer key too long");
  }
  const std::string_view key(reinterpret_cast<const char*>(ptr_ + position_), length);
  position_ += length;
  record.keySize = static_cast<uint16_t>(length);
  return key;
}

void MiniPBReader::readValueIntoRecord(KeyValueRecord& record) {
  const uint32_t length = readLength();
  // Distance from the key's length prefix to the value's first byte: a 3-byte key and a 5-byte
  // value give 1 + 3 + 1 = 5.
  const size_t computed = position_ - record.offset;
  // Such a record was never written by a store: its sizes cannot be held.
  if (computed > kMaxRecordHeaderSize) {
    throw std::out_of_range("InvalidProtocolBuffer record too large");
  }
  record.computedSize = static_cast<uint16_t>(computed);
  record.valueSize = length;
  position_ += length;
}

void MiniPBReader::seek(size_t count) {
  // Subtracting cannot wrap, since position_ never passes size_; adding a huge count to position_
  // could.
  if (count > size_ - position_) throw std::out_of_range("OutOfSpace");
  position_ += count;
}

}  // namespace tessel
