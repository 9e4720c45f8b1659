// CRC-32 (the IEEE polynomial, reflected, as the store's files use)
// computed one bit at a time, sharing no code with the library's: tests
// check the store's checksums and write their own with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ka::testing {

uint32_t BitwiseCrc32(const void* bytes, size_t length);
inline uint32_t BitwiseCrc32(const std::string& bytes) {
  return BitwiseCrc32(bytes.data(), bytes.size());
}

}  // namespace ka::testing
