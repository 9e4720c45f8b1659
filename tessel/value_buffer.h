// A byte range that is owned or borrowed: contents of 16 bytes or fewer
// live inside the object, longer ones in an owned heap block or in memory
// the buffer merely points at (the mapped file). Move-only; not shared
// between threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel {

class ValueBuffer {
 public:
  static constexpr size_t kInlineCapacity = 16;

  ValueBuffer() = default;
  // `length` bytes of unspecified contents; throws std::runtime_error
  // when a heap block cannot be had.
  explicit ValueBuffer(size_t length);
  // Copies `length` bytes, or with `noCopy` borrows them (the caller
  // keeps them alive and unchanged while the buffer is used).
  ValueBuffer(const void* source, size_t length, bool noCopy = false);
  ValueBuffer(ValueBuffer&& other) noexcept;
  // Takes over `other`, keeping only its first `size` bytes.
  ValueBuffer(ValueBuffer&& other, size_t size);
  ValueBuffer& operator=(ValueBuffer&& other) noexcept;
  ~ValueBuffer();
  ValueBuffer(const ValueBuffer&) = delete;
  ValueBuffer& operator=(const ValueBuffer&) = delete;

  uint8_t* getPtr() { return kind_ == kInline ? inline_ : ptr_; }
  const uint8_t* getPtr() const { return kind_ == kInline ? inline_ : ptr_; }
  size_t length() const { return kind_ == kInline ? inline_length_ : length_; }
  bool isInline() const { return kind_ == kInline; }
  bool isBorrowed() const { return kind_ == kPointer && borrowed_; }

  bool operator==(const ValueBuffer& other) const;

  // Empties the buffer without freeing anything (the bytes were handed on).
  void detach();

 private:
  enum Kind : uint8_t { kInline = 0, kPointer = 1 };

  void release();

  Kind kind_ = kInline;
  uint8_t inline_length_ = 0;
  bool borrowed_ = false;
  uint8_t inline_[kInlineCapacity] = {};
  size_t length_ = 0;
  uint8_t* ptr_ = nullptr;
};

}  // namespace tessel
