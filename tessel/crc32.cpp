#include "tessel/crc32.h"

#include <libdeflate.h>

namespace tessel {

// The same CRC as zlib's crc32, with the carry-less multiply of the CPU
// where it has one: a full load checks the whole payload.
uint32_t crc32(uint32_t previous, const void* bytes, size_t length) {
  if (bytes == nullptr) return 0;
  return libdeflate_crc32(previous, bytes, length);
}

}  // namespace tessel
