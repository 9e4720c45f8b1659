// Where one key's latest record sits in a plain store's payload, and the
// varint sizes the encoding uses. Plain values; no locking.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel {

constexpr size_t pbRawVarint32Size(uint32_t value) {
  if (value < (1u << 7)) return 1;
  if (value < (1u << 14)) return 2;
  if (value < (1u << 21)) return 3;
  if (value < (1u << 28)) return 4;
  return 5;
}

constexpr size_t pbRawVarint64Size(uint64_t value) {
  size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

// Negative numbers are written sign-extended to 64 bits: ten bytes.
constexpr size_t pbInt32Size(int32_t value) {
  return value < 0 ? 10 : pbRawVarint32Size(static_cast<uint32_t>(value));
}

// The largest key length whose record header fits the 16-bit fields.
constexpr size_t kMaxRecordHeaderSize = 0xFFFF;

struct KeyValueRecord {
  // Bytes from the record's start to its value: key + both length varints.
  uint16_t computedSize = 0;
  uint16_t keySize = 0;
  uint32_t valueSize = 0;
  // Start of the record (its key-length varint) from the payload start.
  uint32_t offset = 0;

  KeyValueRecord() = default;
  KeyValueRecord(uint32_t keyLength, uint32_t valueLength, uint32_t recordOffset)
      : computedSize(static_cast<uint16_t>(keyLength + pbRawVarint32Size(keyLength) +
                                           pbRawVarint32Size(valueLength))),
        keySize(static_cast<uint16_t>(keyLength)),
        valueSize(valueLength),
        offset(recordOffset) {}

  // Whether a record of these lengths fits the fields above.
  static bool fits(size_t keyLength, size_t valueLength) {
    return valueLength <= 0xFFFFFFFFu &&
           keyLength + pbRawVarint32Size(static_cast<uint32_t>(keyLength)) +
                   pbRawVarint32Size(static_cast<uint32_t>(valueLength)) <=
               kMaxRecordHeaderSize;
  }

  size_t recordSize() const { return static_cast<size_t>(computedSize) + valueSize; }
  // The value bytes inside a payload that starts at `payload`.
  const uint8_t* valuePtr(const uint8_t* payload) const { return payload + offset + computedSize; }
};

}  // namespace tessel
