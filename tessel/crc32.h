// CRC-32 of the store's payloads (the zlib/IEEE polynomial, reflected).
// Feeding a buffer in pieces, each result seeding the next, equals one
// pass; seed 0 starts afresh. Pure function, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel {

uint32_t crc32(uint32_t previous, const void* bytes, size_t length);

}  // namespace tessel
