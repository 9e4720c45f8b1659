#include "tessel/crc32.h"

#include <zlib.h>

namespace tessel {

uint32_t crc32(uint32_t previous, const void* bytes, size_t length) {
  if (bytes == nullptr) return 0;
  return static_cast<uint32_t>(
      ::crc32_z(previous, static_cast<const Bytef*>(bytes), static_cast<z_size_t>(length)));
}

}  // namespace tessel
