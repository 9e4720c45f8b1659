#include "tessel/mini_pb_crypt_reader.h"

#include "tessel/mini_pb_reader.h"

#include <stdexcept>
#include <vector>

namespace tessel {

MiniPBCryptReader::MiniPBCryptReader(const void* source, size_t size, size_t position,
                                     const CfbCipher& cipher)
    : source_(static_cast<const uint8_t*>(source)),
      size_(size),
      position_(position < size ? position : size),
      cipher_(cipher.cloneWithState(cipher.currentState())) {}

uint8_t MiniPBCryptReader::readRawByte() {
  if (position_ >= size_) {
    throw std::out_of_range("reach end, m_position: " + std::to_string(position_) +
                            ", m_size: " + std::to_string(size_));
  }
  uint8_t plain;
  cipher_.decrypt(source_ + position_, &plain, 1);
  ++position_;
  return plain;
}

int32_t MiniPBCryptReader::readRawVarint32() {
  return decodeRawVarint32([this] { return readRawByte(); });
}

uint32_t MiniPBCryptReader::readLength() {
  const int32_t length = readRawVarint32();  // moves the position first
  return checkedLength(length, size_ - position_);
}

std::string MiniPBCryptReader::readString() {
  // Keys start records: remember the state before each.
  record_state_ = cipher_.currentState();
  const uint32_t length = readLength();
  std::string out(length, '\0');
  cipher_.decrypt(source_ + position_, out.data(), length);
  position_ += length;
  return out;
}

EncryptedValueRecord MiniPBCryptReader::readValueIntoRecord(size_t recordStart, size_t keyLength) {
  const uint32_t length = readLength();
  if (position_ - recordStart > 0xFFFF || recordStart > 0xFFFFFFFFu) {
    throw std::out_of_range("InvalidProtocolBuffer record too large");
  }
  if (length < EncryptedValueRecord::kInFileThreshold) {
    uint8_t plain[EncryptedValueRecord::kInFileThreshold];
    cipher_.decrypt(source_ + position_, plain, length);
    position_ += length;
    return EncryptedValueRecord::decrypted(plain, length);
  }
  // The state saved when the key's length was read is the one before
  // this record.
  EncryptedValueRecord record =
      EncryptedValueRecord::inFile(keyLength, position_ - recordStart, length,
                                   static_cast<uint32_t>(recordStart), record_state_);
  cipher_.skip(source_ + position_, length);
  position_ += length;
  return record;
}

void MiniPBCryptReader::seek(size_t count) {
  if (count > size_ - position_) throw std::out_of_range("OutOfSpace");
  // The reader is built at the start position already; a seek past it
  // would skip bytes the cipher must still see.
  cipher_.skip(source_ + position_, count);
  position_ += count;
}

}  // namespace tessel
