// MD5 digests for store file names and registry keys. Safe from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessel {

// 16 digest bytes into `out`; false when the crypto library fails.
bool md5(const void* bytes, size_t length, uint8_t out[16]);
// 32 lower-case hexadecimal characters; empty on failure.
std::string md5Hex(const void* bytes, size_t length);
std::string md5Hex(const std::string& bytes);

}  // namespace tessel
