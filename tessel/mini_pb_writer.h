// Bounded writer of the MiniPB encoding into a caller-owned area (the
// mapped data file after its size field). A write that does not fit
// throws std::out_of_range and writes nothing. One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tessel/value_buffer.h"

namespace tessel {

class MiniPBWriter {
 public:
  MiniPBWriter(void* ptr, size_t size) : ptr_(static_cast<uint8_t*>(ptr)), size_(size) {}

  void writeRawByte(uint8_t value);
  void writeRawVarint32(int32_t value);
  void writeRawVarint64(int64_t value);
  void writeInt32(int32_t value);
  void writeBool(bool value) { writeRawByte(value ? 1 : 0); }
  void writeRawLittleEndian32(int32_t value);
  void writeRawLittleEndian64(int64_t value);
  void writeDouble(double value);
  void writeRawData(const void* bytes, size_t length);
  void writeRawData(const ValueBuffer& data) { writeRawData(data.getPtr(), data.length()); }
  void writeData(const ValueBuffer& data);
  void writeString(const std::string& value);
  void seek(size_t count);
  void reset() { position_ = 0; }
  void setPosition(size_t position) { position_ = position; }

  size_t getPosition() const { return position_; }
  size_t spaceLeft() const { return position_ < size_ ? size_ - position_ : 0; }
  uint8_t* curWritePointer() const { return ptr_ + position_; }

 private:
  void ensureRoom(size_t count) const;
  void ensureByteRoom(size_t count) const;

  uint8_t* ptr_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace tessel
