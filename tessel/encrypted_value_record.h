// The dictionary entry of an encrypted store: values under 256 bytes are
// held decrypted (inline up to 27 bytes, else on the heap); larger ones
// stay encrypted in the file, with the cipher state in force just before
// their record so they can be decrypted on demand. Move-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tessel/cfb_cipher.h"
#include "tessel/value_buffer.h"

namespace tessel {

struct EncryptedValueRecord {
  enum Kind : uint8_t { Inline = 0, Heap = 1, InFile = 2 };
  static constexpr size_t kInlineCapacity = 27;
  // Values from this length on stay in the file.
  static constexpr size_t kInFileThreshold = 256;

  Kind kind = Inline;
  // Inline and heap forms: the decrypted value bytes.
  uint8_t inlineLength = 0;
  uint8_t inlineBytes[kInlineCapacity] = {};
  uint32_t heapLength = 0;
  std::unique_ptr<uint8_t[]> heapBytes;
  // In-file form.
  uint8_t varintBytes = 0;  // varint size of the key length + of the value length
  uint16_t keySize = 0;
  uint32_t valueSize = 0;
  uint32_t offset = 0;  // record start from the payload start
  CfbCipherState cipherState;

  EncryptedValueRecord() = default;
  EncryptedValueRecord(EncryptedValueRecord&&) noexcept = default;
  EncryptedValueRecord& operator=(EncryptedValueRecord&&) noexcept = default;

  // A decrypted value (inline or heap by its length).
  static EncryptedValueRecord decrypted(const uint8_t* bytes, size_t length);
  // `headerSize`: the record's bytes before its value (both length
  // varints as written, and the key).
  static EncryptedValueRecord inFile(size_t keyLength, size_t headerSize, size_t valueLength,
                                     uint32_t recordOffset, const CfbCipherState& state);

  size_t valueLength() const;
  size_t recordSize() const { return varintBytes + static_cast<size_t>(keySize) + valueSize; }
  // The value bytes: borrowed for the decrypted forms, decrypted afresh
  // from the payload for the in-file form.
  ValueBuffer toValueBuffer(const uint8_t* payload, const CfbCipher& cipher) const;
};

}  // namespace tessel
