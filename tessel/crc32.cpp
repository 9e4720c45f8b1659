#include "tessel/crc32.h"

#include <zlib.h>

#include <algorithm>

namespace tessel {

uint32_t crc32(uint32_t previous, const void* bytes, size_t length) {
  if (bytes == nullptr) return 0;
  // zlib takes 32-bit lengths: feed larger buffers in pieces.
  const auto* next = static_cast<const Bytef*>(bytes);
  uLong crc = previous;
  while (length > 0) {
    const size_t piece = std::min<size_t>(length, 1u << 30);
    crc = ::crc32(crc, next, static_cast<uInt>(piece));
    next += piece;
    length -= piece;
  }
  return static_cast<uint32_t>(crc);
}

}  // namespace tessel
