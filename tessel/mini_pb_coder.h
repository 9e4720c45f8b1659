// Encodes and decodes whole payloads of a store: replaying the records of
// a payload into a key -> record dictionary (later records win, empty
// values delete), and length-prefixed encodings of values and key/value
// lists. Malformed input is logged and stops decoding; it never reads
// past the payload. Stateless; safe from any thread.
// A plain dictionary borrows its keys from the payload it was decoded
// from (KeyIndex); an encrypted one holds them decrypted.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tessel/key_index.h"
#include "tessel/key_value_record.h"
#include "tessel/value_buffer.h"

namespace tessel {

class CfbCipher;
struct EncryptedValueRecord;

using PlainDictionary = KeyIndex;
using CryptDictionary = std::unordered_map<std::string, EncryptedValueRecord>;

class MiniPBCoder {
 public:
  // Replays `payload` from `position` (0: skip the leading item-size
  // holder). Non-greedy decodes into a fresh dictionary, sized once for
  // `expectedKeys`, that replaces `dictionary` only on success; greedy
  // adds to it in place and keeps what was decoded before a failure.
  // Returns whether it all decoded.
  static bool decodeOneMap(PlainDictionary& dictionary, const ValueBuffer& payload,
                           size_t position, bool greedy, size_t expectedKeys = 0);
  // The same over an encrypted payload; `cipher` stands at `position`.
  static bool decodeOneMap(CryptDictionary& dictionary, const ValueBuffer& payload,
                           size_t position, bool greedy, const CfbCipher& cipher);

  // varint32 length + bytes; empty on failure (logged).
  static ValueBuffer encodeDataWithObject(const ValueBuffer& value);
  // varint32 of the total size, then key string and value data per pair
  // with a non-empty key; empty on failure (logged).
  static ValueBuffer encodeDataWithObject(
      const std::vector<std::pair<std::string, const ValueBuffer*>>& pairs);
};

}  // namespace tessel
