/*
 * Replays a payload's records into a dictionary and writes length-prefixed values and key/value
 * lists. Both decodeOneMap overloads go through decodeInto, which picks the target dictionary,
 * builds the reader, skips the leading holder when starting at 0 and lets a decodeRecords overload
 * read to the end. Exceptions from readers and writers stop here: decoding turns them into false,
 * encoding into an empty buffer.
 */
#include "tessel/mini_pb_coder.h"

#include <exception>

#include "tessel/encrypted_value_record.h"
#include "tessel/mini_pb_crypt_reader.h"
#include "tessel/mini_pb_reader.h"
#include "tessel/mini_pb_writer.h"
#include "tessel/tessel_log.h"

namespace tessel {

namespace {

void decodeRecords(PlainDictionary& dictionary, MiniPBReader& reader, const uint8_t* payload) {
  // Records go in by batches, in order: while a batch is read, the
  // table slots it will touch are fetched.
  constexpr size_t kBatch = 8;
  struct Pending {
    std::string_view key;
    uint32_t hash;
    KeyValueRecord record;
  };
  Pending batch[kBatch];
  size_t pending = 0;
  auto apply = [&] {
    for (size_t i = 0; i < pending; ++i) {
      const Pending& p = batch[i];
      if (p.record.valueSize > 0) {
        dictionary.insertOrAssign(p.key, p.hash, p.record, payload);
      } else {
        dictionary.erase(p.key, p.hash, payload);
      }
    }
    pending = 0;
  };
  try {
    while (!reader.isAtEnd()) {
      Pending& p = batch[pending];
      p.key = reader.readKeyWithRecord(p.record);
      if (p.key.empty()) continue;
      reader.readValueIntoRecord(p.record);
      p.hash = KeyIndex::hashOf(p.key);
      // Just a hint: if an insert in the batch grows the table, the slots move and the fetch is
      // wasted, with no effect on the result.
      dictionary.prefetch(p.hash);
      // Counted once key and value are both read, so a record cut off midway stays out. Ten
      // records apply as eight, then two after the loop.
      if (++pending == kBatch) apply();
    }
  } catch (...) {
    apply();  // what was read before the failure counts
    throw;
  }
  apply();
}

void decodeRecords(CryptDictionary& dictionary, MiniPBCryptReader& reader) {
  while (!reader.isAtEnd()) {
    // Taken before the key, because a large value is remembered by the start of its whole record.
    const size_t start = reader.getPosition();
    std::string key = reader.readString();
    if (key.empty()) continue;
    EncryptedValueRecord record = reader.readValueIntoRecord(start, key.size());
    if (record.valueLength() > 0) {
      dictionary.insert_or_assign(std::move(key), std::move(record));
    } else {
      dictionary.erase(key);
    }
  }
}

template <typename Dictionary, typename MakeReader, typename... Extra>
bool decodeInto(Dictionary& dictionary, size_t position, bool greedy, size_t expectedKeys,
                MakeReader makeReader, Extra... extra) {
  Dictionary fresh;
  if (!greedy) fresh.reserve(expectedKeys);
  Dictionary& target = greedy ? dictionary : fresh;
  try {
    auto reader = makeReader();
    // The number read is dropped: the payload's length, not the holder, decides where reading
    // ends.
    if (position == 0) reader.readRawVarint32();  // the item-size holder
    decodeRecords(target, reader, extra...);
  } catch (const std::exception& e) {
    tesselLog(TesselLogLevelError, tesselBaseName(__FILE__), "decodeOneMap", __LINE__, "%s",
              e.what());
    return false;
  } catch (...) {
    tesselLog(TesselLogLevelError, tesselBaseName(__FILE__), "decodeOneMap", __LINE__,
              "prepare encode fail");
    return false;
  }
  // Reached after a full decode; a failure above drops fresh and leaves dictionary as it was. The
  // previous contents are freed with fresh on return.
  if (!greedy) dictionary.swap(fresh);
  return true;
}

}  // namespace

bool MiniPBCoder::decodeOneMap(PlainDictionary& dictionary, const ValueBuffer& payload,
                               size_t position, bool greedy, size_t expectedKeys) {
  return decodeInto(
      dictionary, position, greedy, expectedKeys,
      [&] {
        MiniPBReader reader(payload.getPtr(), payload.length());
        reader.seek(position);
        return reader;
      },
      payload.getPtr());
}

bool MiniPBCoder::decodeOneMap(CryptDictionary& dictionary, const ValueBuffer& payload,
                               size_t position, bool greedy, const CfbCipher& cipher) {
  // The current bucket count serves as the size estimate. The reader is built at position with its
  // own clone of the cipher, so it needs no seek and the caller's cipher does not advance.
  return decodeInto(dictionary, position, greedy, dictionary.bucket_count(), [&] {
    return MiniPBCryptReader(payload.getPtr(), payload.length(), position, cipher);
  });
}

ValueBuffer MiniPBCoder::encodeDataWithObject(const ValueBuffer& value) {
  try {
    // Exact size: a 300-byte value takes 2 length bytes, 302 in all.
    ValueBuffer out(pbRawVarint32Size(static_cast<uint32_t>(value.length())) + value.length());
    MiniPBWriter writer(out.getPtr(), out.length());
    writer.writeData(value);
    return out;
  } catch (const std::exception& e) {
    TesselError("%s", e.what());
  } catch (...) {
    TesselError("encode fail");
  }
  return ValueBuffer();
}

ValueBuffer MiniPBCoder::encodeDataWithObject(
    const std::vector<std::pair<std::string, const ValueBuffer*>>& pairs) {
  try {
    size_t total = 0;
    for (const auto& [key, value] : pairs) {
      // Both loops must skip the same pairs, or the bytes written would not match the size
      // computed here. "ab" with a 3-byte value adds 1 + 2 + 1 + 3 = 7, and the buffer gets 1 more
      // for the total.
      if (key.empty()) continue;
      total += pbRawVarint32Size(static_cast<uint32_t>(key.size())) + key.size();
      total += pbRawVarint32Size(static_cast<uint32_t>(value->length())) + value->length();
    }
    ValueBuffer out(pbRawVarint32Size(static_cast<uint32_t>(total)) + total);
    MiniPBWriter writer(out.getPtr(), out.length());
    writer.writeRawVarint32(static_cast<int32_t>(total));
    for (const auto& [key, value] : pairs) {
      if (key.empty()) continue;
      writer.writeString(key);
      writer.writeData(*value);
    }
    return out;
  } catch (const std::exception& e) {
    TesselError("%s", e.what());
  } catch (...) {
    TesselError("prepare encode fail");
  }
  return ValueBuffer();
}

}  // namespace tessel
