/*
 * Builds dictionary entries and gives their value bytes back. decrypted stores a copy of the plain
 * value, while inFile stores only sizes, the record's offset and a cipher state; toValueBuffer
 * later reads that record from the payload with a clone started at that state. The payload and key
 * must therefore be those the entry was made for.
 */
#include "tessel/encrypted_value_record.h"

#include <cstring>


namespace tessel {

EncryptedValueRecord EncryptedValueRecord::decrypted(const uint8_t* bytes, size_t length) {
  EncryptedValueRecord record;
  if (length <= kInlineCapacity) {
    record.kind = Inline;
    record.inlineLength = static_cast<uint8_t>(length);
    if (length > 0) std::memcpy(record.inlineBytes, bytes, length);
  } else {
    record.kind = Heap;
    record.heapLength = static_cast<uint32_t>(length);
    record.heapBytes = std::make_unique<uint8_t[]>(length);
    std::memcpy(record.heapBytes.get(), bytes, length);
  }
  return record;
}

EncryptedValueRecord EncryptedValueRecord::inFile(size_t keyLength, size_t headerSize,
                                                  size_t valueLength, uint32_t recordOffset,
                                                  const CfbCipherState& state) {
  EncryptedValueRecord record;
  record.kind = InFile;
  // A 13-byte header with a 10-byte key leaves 3 for the two varints. headerSize must be at least
  // keyLength, or the subtraction wraps.
  record.varintBytes = static_cast<uint8_t>(headerSize - keyLength);
  record.keySize = static_cast<uint16_t>(keyLength);
  record.valueSize = static_cast<uint32_t>(valueLength);
  record.offset = recordOffset;
  record.cipherState = state;
  return record;
}

size_t EncryptedValueRecord::valueLength() const {
  switch (kind) {
    case Inline:
      return inlineLength;
    case Heap:
      return heapLength;
    case InFile:
      return valueSize;
  }
  return 0;
}

ValueBuffer EncryptedValueRecord::toValueBuffer(const uint8_t* payload,
                                                const CfbCipher& cipher) const {
  switch (kind) {
    case Inline:
      // Inline bytes live in this record itself, so the borrowed buffer must not be used after the
      // record is moved or destroyed.
      return ValueBuffer(inlineBytes, inlineLength, true);
    case Heap:
      return ValueBuffer(heapBytes.get(), heapLength, true);
    case InFile:
      break;
  }
  CfbCipher clone = cipher.cloneWithState(cipherState);
  // Run the cipher over the record's key part; only the value is wanted.
  const uint8_t* record = payload + offset;
  const size_t keyPart = static_cast<size_t>(varintBytes) + keySize;
  uint8_t scratch[16];
  // The value's key stream depends on the cipher text before it, so these bytes must pass through
  // the clone first; a key part of 40 goes as 16, 16 and 8.
  for (size_t done = 0; done < keyPart;) {
    const size_t piece = keyPart - done < sizeof(scratch) ? keyPart - done : sizeof(scratch);
    clone.decrypt(record + done, scratch, piece);
    done += piece;
  }
  ValueBuffer value(valueSize);
  clone.decrypt(record + keyPart, value.getPtr(), valueSize);
  return value;
}

}  // namespace tessel
