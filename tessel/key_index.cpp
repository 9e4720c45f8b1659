/*
 * Finds, stores and removes records in a hash table that holds no key bytes. hashOf gives a tag,
 * home turns it into a starting slot, and probe walks on to the key, read back from the payload,
 * or to an empty slot; find, insertOrAssign and erase build on that walk. It ends because the
 * table grows before it would be more than half full.
 */
#include "tessel/key_index.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tessel {

namespace {

constexpr size_t kMinSlots = 16;

uint64_t load64(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

uint32_t load32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 33);
}

// A slot count that holds `count` keys at no more than half full: linear
// probing stays short.
size_t slotsFor(size_t count) {
  // Nine keys: 16 / 2 is below 9, so 32 slots. The count stays a power of two, which mask_ and
  // shift_ rely on.
  size_t slots = kMinSlots;
  while (slots / 2 < count) slots *= 2;
  return slots;
}

}  // namespace

void KeyIndex::FreeSlots::operator()(Slot* slots) const { std::free(slots); }

uint32_t KeyIndex::hashOf(std::string_view key) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(key.data());
  size_t length = key.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (length * 0xbf58476d1ce4e5b9ull);
  while (length >= 8) {
    h = (h ^ load64(p)) * 0x94d049bb133111ebull;
    h ^= h >> 29;
    p += 8;
    length -= 8;
  }
  uint64_t tail = 0;
  if (length >= 4) {
    // Two overlapping loads cover 4 to 7 bytes without reading past the key: for 5, bytes 0-3 and
    // 1-4.
    tail = load32(p) | static_cast<uint64_t>(load32(p + length - 4)) << 32;
  } else if (length > 0) {
    tail = p[0] | static_cast<uint64_t>(p[length / 2]) << 8 |
           static_cast<uint64_t>(p[length - 1]) << 16;
  }
  const uint32_t tag = static_cast<uint32_t>(mix(h ^ tail) >> 32);
  return tag | 1u;
}

std::string_view KeyIndex::keyOf(const KeyValueRecord& record, const uint8_t* payload) {
  // The key's length varint as written (a crafted file may pad it).
  const uint8_t* start = payload + record.offset;
  size_t varint = 1;
  while (varint < 5 && (start[varint - 1] & 0x80) != 0) ++varint;
  if (varint + record.keySize > record.computedSize) return {};
  return {reinterpret_cast<const char*>(start + varint), record.keySize};
}

size_t KeyIndex::probe(std::string_view key, uint32_t tag, const uint8_t* payload) const {
  for (size_t i = home(tag);; i = (i + 1) & mask_) {
    const Slot& slot = slots_[i];
    if (slot.tag == 0) return i;
    if (slot.tag == tag && slot.record.keySize == key.size() &&
        keyOf(slot.record, payload) == key) {
      return i;
    }
  }
}

KeyValueRecord* KeyIndex::find(std::string_view key, const uint8_t* payload) {
  // A table without slots has shift_ 64, and home must not shift a 64-bit value that far.
  if (size_ == 0) return nullptr;
  Slot& slot = slots_[probe(key, hashOf(key), payload)];
  return slot.tag != 0 ? &slot.record : nullptr;
}

const KeyValueRecord* KeyIndex::find(std::string_view key, const uint8_t* payload) const {
  return const_cast<KeyIndex*>(this)->find(key, payload);
}

void KeyIndex::insertOrAssign(std::string_view key, uint32_t tag, const KeyValueRecord& record,
                              const uint8_t* payload) {
  // Grows before probing, as if the key were new: 16 slots take 8 keys, the next call makes 32.
  // Without slots capacity is 0, so the first call allocates.
  if (size_ + 1 > capacity()) rehash(slotsFor(size_ + 1));
  Slot& slot = slots_[probe(key, tag, payload)];
  if (slot.tag == 0) {
    slot.tag = tag;
    ++size_;
  }
  slot.record = record;
}

bool KeyIndex::erase(std::string_view key, uint32_t tag, const uint8_t* payload) {
  if (size_ == 0) return false;
  size_t hole = probe(key, tag, payload);
  if (slots_[hole].tag == 0) return false;
  // Linear probing without tombstones: later slots of the same run move
  // back into the hole unless that would put them before their home.
  for (size_t next = (hole + 1) & mask_; slots_[next].tag != 0; next = (next + 1) & mask_) {
    // With the hole at 3 and an entry at 5, home 2 moves and home 4 stays. Across the wrap, hole
    // 14 and entry 1: home 14 moves, home 15 stays.
    const size_t want = home(slots_[next].tag);
    const bool movable =
        hole <= next ? (want <= hole || want > next) : (want <= hole && want > next);
    if (movable) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole] = Slot();
  --size_;
  return true;
}

void KeyIndex::clear() {
  slots_.reset();
  mask_ = 0;
  shift_ = 64;
  size_ = 0;
}

void KeyIndex::reserve(size_t count) {
  if (count > capacity()) rehash(slotsFor(count));
}

void KeyIndex::swap(KeyIndex& other) noexcept {
  std::swap(slots_, other.slots_);
  std::swap(mask_, other.mask_);
  std::swap(shift_, other.shift_);
  std::swap(size_, other.size_);
}

void KeyIndex::rehash(size_t slotCount) {
  // calloc: a large block comes zeroed from the system, untouched.
  Slot* fresh = static_cast<Slot*>(std::calloc(slotCount, sizeof(Slot)));
  if (fresh == nullptr) throw std::bad_alloc();
  std::unique_ptr<Slot[], FreeSlots> old(fresh);
  // Nothing has changed before this swap, so a failed allocation leaves the old table whole; old
  // frees the previous block on return.
  std::swap(old, slots_);
  const size_t oldCount = old ? mask_ + 1 : 0;
  mask_ = slotCount - 1;
  // 16 slots: 64 - 4 = 60, so home keeps the top 4 bits of the product, 0 to 15.
  shift_ = 64 - __builtin_ctzll(slotCount);
  for (size_t i = 0; i < oldCount; ++i) {
    const Slot& slot = old[i];
    if (slot.tag == 0) continue;
    // Stored keys are distinct, so the first empty slot will do and no payload is needed.
    size_t j = home(slot.tag);
    while (slots_[j].tag != 0) j = (j + 1) & mask_;
    slots_[j] = slot;
  }
}

}  // namespace tessel
