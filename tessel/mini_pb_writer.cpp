/*
 * Each write works out its full encoded size, compares it with spaceLeft and only then stores
 * bytes and advances position_. Numbers check through ensureByteRoom and length-prefixed values
 * through ensureRoom, which apply the same bound with different messages. The encodings mirror
 * what MiniPBReader decodes.
 */
#include "tessel/mini_pb_writer.h"

#include <cstring>
#include <stdexcept>

#include "tessel/key_value_record.h"

namespace tessel {

void MiniPBWriter::writeRawByte(uint8_t value) {
  ensureByteRoom(1);
  ptr_[position_++] = value;
}

// Numbers fail as a whole, with the byte-write message.
void MiniPBWriter::ensureByteRoom(size_t count) const {
  if (count > spaceLeft()) {
    throw std::out_of_range("m_position: " + std::to_string(position_) +
                            " m_size: " + std::to_string(size_));
  }
}

void MiniPBWriter::writeRawVarint32(int32_t value) {
  // Unsigned, so the shift brings in zeros and the loop ends; -1 takes five bytes here. 300
  // becomes AC 02: its low 7 bits 0x2C with the continuation bit, then 2.
  uint32_t bits = static_cast<uint32_t>(value);
  ensureByteRoom(pbRawVarint32Size(bits));
  while (bits >= 0x80) {
    ptr_[position_++] = static_cast<uint8_t>((bits & 0x7f) | 0x80);
    bits >>= 7;
  }
  ptr_[position_++] = static_cast<uint8_t>(bits);
}

void MiniPBWriter::writeRawVarint64(int64_t value) {
  uint64_t bits = static_cast<uint64_t>(value);
  ensureByteRoom(pbRawVarint64Size(bits));
  while (bits >= 0x80) {
    ptr_[position_++] = static_cast<uint8_t>((bits & 0x7f) | 0x80);
    bits >>= 7;
  }
  ptr_[position_++] = static_cast<uint8_t>(bits);
}

void MiniPBWriter::writeInt32(int32_t value) {
  if (value >= 0) {
    writeRawVarint32(value);
  } else {
    // Sign-extended to 64 bits, so -1 takes ten bytes, nine FF and one 01. decodeRawVarint32 keeps
    // the low 32 bits from the first five bytes and skips the rest.
    writeRawVarint64(static_cast<int64_t>(value));
  }
}

void MiniPBWriter::writeRawLittleEndian32(int32_t value) {
  ensureByteRoom(4);
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) ptr_[position_++] = static_cast<uint8_t>(bits >> (8 * i));
}

void MiniPBWriter::writeRawLittleEndian64(int64_t value) {
  ensureByteRoom(8);
  const uint64_t bits = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) ptr_[position_++] = static_cast<uint8_t>(bits >> (8 * i));
}

void MiniPBWriter::writeDouble(double value) {
  int64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  writeRawLittleEndian64(bits);
}

void MiniPBWriter::writeRawData(const void* bytes, size_t length) {
  if (length > spaceLeft()) {
    throw std::out_of_range("m_position: " + std::to_string(position_) +
                            ", numberOfBytes: " + std::to_string(length) +
                            ", m_size: " + std::to_string(size_));
  }
  // memmove permits a source that overlaps the target area. With length 0 the source pointer is
  // not touched, so it may be null.
  if (length > 0) std::memmove(ptr_ + position_, bytes, length);
  position_ += length;
}

void MiniPBWriter::writeData(const ValueBuffer& data) {
  // Prefix and bytes are checked together; otherwise the prefix could be stored and the bytes then
  // refused. Five bytes need room for six.
  ensureRoom(pbRawVarint32Size(static_cast<uint32_t>(data.length())) + data.length());
  writeRawVarint32(static_cast<int32_t>(data.length()));
  writeRawData(data);
}

void MiniPBWriter::writeString(const std::string& value) {
  ensureRoom(pbRawVarint32Size(static_cast<uint32_t>(value.size())) + value.size());
  writeRawVarint32(static_cast<int32_t>(value.size()));
  writeRawData(value.data(), value.size());
}

void MiniPBWriter::seek(size_t count) {
  // Ending exactly at size_ is allowed. If setPosition went past the end, spaceLeft is 0 and every
  // nonzero count is refused.
  if (count > spaceLeft()) throw std::out_of_range("OutOfSpace");
  position_ += count;
}

void MiniPBWriter::ensureRoom(size_t count) const {
  if (count > spaceLeft()) {
    throw std::out_of_range("m_position: " + std::to_string(position_) +
                            ", numberOfBytes: " + std::to_string(count) +
                            ", m_size: " + std::to_string(size_));
  }
}

}  // namespace tessel
