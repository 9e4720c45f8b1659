// The key -> record map of a plain store. Keys are not copied: a record's
// key is read from the payload it points into, so every call that looks
// at keys takes that payload (which may move, as the mapping does; offsets
// stay). An open-addressing table of 16-byte slots: no heap work per key,
// and clearing it frees one block. Not thread-safe: the store's locks
// guard it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "tessel/key_value_record.h"

namespace tessel {

class KeyIndex {
  struct Slot {
    uint32_t tag = 0;  // 0: empty; otherwise the key's hash, never 0
    KeyValueRecord record;
  };

 public:
  KeyIndex() = default;
  KeyIndex(KeyIndex&&) noexcept = default;
  KeyIndex& operator=(KeyIndex&&) noexcept = default;
  KeyIndex(const KeyIndex&) = delete;
  KeyIndex& operator=(const KeyIndex&) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // How many keys fit before the table grows.
  size_t capacity() const { return (mask_ + 1) / 2; }
  // Frees the table.
  void clear();
  // Makes room for `count` keys in one step.
  void reserve(size_t count);
  void swap(KeyIndex& other) noexcept;

  // The record whose key is `key`, or null.
  KeyValueRecord* find(std::string_view key, const uint8_t* payload);
  const KeyValueRecord* find(std::string_view key, const uint8_t* payload) const;
  bool contains(std::string_view key, const uint8_t* payload) const {
    return find(key, payload) != nullptr;
  }
  // Makes `record`, whose key in `payload` is `key`, the one for `key`.
  void insertOrAssign(std::string_view key, const KeyValueRecord& record, const uint8_t* payload) {
    insertOrAssign(key, hashOf(key), record, payload);
  }
  // Whether `key` was there.
  bool erase(std::string_view key, const uint8_t* payload) {
    return erase(key, hashOf(key), payload);
  }

  // The same with the key's hash computed once (hashOf), for callers
  // that prefetch the slot while they do other work.
  static uint32_t hashOf(std::string_view key);
  void prefetch(uint32_t hash) const {
    if (slots_) __builtin_prefetch(&slots_[home(hash)], 1);
  }
  void insertOrAssign(std::string_view key, uint32_t hash, const KeyValueRecord& record,
                      const uint8_t* payload);
  bool erase(std::string_view key, uint32_t hash, const uint8_t* payload);

  // The key bytes of `record` inside `payload`; empty when its header
  // cannot hold its key (bytes that are not a record).
  static std::string_view keyOf(const KeyValueRecord& record, const uint8_t* payload);

  // Every record, in no particular order. The table must not change
  // while this runs (the records themselves may).
  template <typename Visit>
  void forEach(Visit visit) {
    for (size_t i = 0; size_ > 0 && i <= mask_; ++i) {
      if (slots_[i].tag != 0) visit(slots_[i].record);
    }
  }
  template <typename Visit>
  void forEach(Visit visit) const {
    for (size_t i = 0; size_ > 0 && i <= mask_; ++i) {
      if (slots_[i].tag != 0) visit(static_cast<const KeyValueRecord&>(slots_[i].record));
    }
  }

 private:
  struct FreeSlots {
    void operator()(Slot* slots) const;
  };

  size_t home(uint32_t tag) const { return (tag * 0x9E3779B97F4A7C15ull) >> shift_; }
  // The slot holding `key`, or the empty slot where it would go.
  size_t probe(std::string_view key, uint32_t tag, const uint8_t* payload) const;
  void rehash(size_t slotCount);

  std::unique_ptr<Slot[], FreeSlots> slots_;
  size_t mask_ = 0;  // slot count - 1, when there are slots
  int shift_ = 64;
  size_t size_ = 0;
};

}  // namespace tessel
