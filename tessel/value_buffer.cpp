#include "tessel/value_buffer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace tessel {

namespace {

uint8_t* allocateBlock(size_t length) {
  auto* block = static_cast<uint8_t*>(std::malloc(length));
  if (block == nullptr) {
    throw std::runtime_error(std::string("fail to allocate ") + std::to_string(length) +
                             " bytes: " + std::strerror(ENOMEM));
  }
  return block;
}

}  // namespace

ValueBuffer::ValueBuffer(size_t length) {
  if (length <= kInlineCapacity) {
    inline_length_ = static_cast<uint8_t>(length);
    return;
  }
  kind_ = kPointer;
  ptr_ = allocateBlock(length);
  length_ = length;
}

ValueBuffer::ValueBuffer(const void* source, size_t length, bool noCopy) {
  if (noCopy) {
    kind_ = kPointer;
    borrowed_ = true;
    ptr_ = static_cast<uint8_t*>(const_cast<void*>(source));
    length_ = length;
    return;
  }
  if (length <= kInlineCapacity) {
    inline_length_ = static_cast<uint8_t>(length);
    if (length > 0) std::memcpy(inline_, source, length);
    return;
  }
  kind_ = kPointer;
  ptr_ = allocateBlock(length);
  length_ = length;
  std::memcpy(ptr_, source, length);
}

ValueBuffer::ValueBuffer(ValueBuffer&& other) noexcept
    : kind_(other.kind_),
      inline_length_(other.inline_length_),
      borrowed_(other.borrowed_),
      length_(other.length_),
      ptr_(other.ptr_) {
  std::memcpy(inline_, other.inline_, sizeof(inline_));
  other.detach();
}

ValueBuffer::ValueBuffer(ValueBuffer&& other, size_t size) : ValueBuffer(std::move(other)) {
  if (kind_ == kInline) {
    if (size < inline_length_) inline_length_ = static_cast<uint8_t>(size);
  } else if (size < length_) {
    length_ = size;
  }
}

ValueBuffer& ValueBuffer::operator=(ValueBuffer&& other) noexcept {
  std::swap(kind_, other.kind_);
  std::swap(inline_length_, other.inline_length_);
  std::swap(borrowed_, other.borrowed_);
  std::swap(inline_, other.inline_);
  std::swap(length_, other.length_);
  std::swap(ptr_, other.ptr_);
  return *this;
}

ValueBuffer::~ValueBuffer() { release(); }

void ValueBuffer::release() {
  if (kind_ == kPointer && !borrowed_) std::free(ptr_);
  detach();
}

void ValueBuffer::detach() {
  kind_ = kInline;
  inline_length_ = 0;
  borrowed_ = false;
  length_ = 0;
  ptr_ = nullptr;
}

bool ValueBuffer::operator==(const ValueBuffer& other) const {
  return length() == other.length() &&
         (length() == 0 || std::memcmp(getPtr(), other.getPtr(), length()) == 0);
}

}  // namespace tessel
