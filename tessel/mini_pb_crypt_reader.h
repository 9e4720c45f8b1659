// The MiniPB reader over an encrypted payload: decrypts exactly what it
// consumes with its own clone of the store's cipher, and leaves values of
// 256 bytes or more encrypted (skipped, remembered by offset and cipher
// state). Same bounds and exception texts as MiniPBReader. One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tessel/cfb_cipher.h"
#include "tessel/encrypted_value_record.h"

namespace tessel {

class MiniPBCryptReader {
 public:
  // `cipher` stands at payload position `position`.
  MiniPBCryptReader(const void* source, size_t size, size_t position, const CfbCipher& cipher);

  uint8_t readRawByte();
  int32_t readRawVarint32();
  std::string readString();
  // After the key of a record that began at `recordStart`: reads its
  // value into a record.
  EncryptedValueRecord readValueIntoRecord(size_t recordStart, size_t keyLength);
  // Skips `count` bytes (kept encrypted).
  void seek(size_t count);

  bool isAtEnd() const { return position_ >= size_; }
  size_t getPosition() const { return position_; }

 private:
  uint32_t readLength();

  const uint8_t* source_;
  size_t size_;
  size_t position_;
  CfbCipher cipher_;
  CfbCipherState record_state_;
};

}  // namespace tessel
