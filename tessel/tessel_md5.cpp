/*
 * Hashes a buffer in one OpenSSL call and renders the digest as lowercase hex; failure gives false
 * from the raw form, an empty string from the hex ones.
 */
#include "tessel/tessel_md5.h"

#include <openssl/evp.h>

namespace tessel {

bool md5(const void* bytes, size_t length, uint8_t out[16]) {
  unsigned int size = 0;
  return EVP_Digest(bytes, length, out, &size, EVP_md5(), nullptr) == 1 && size == 16;
}

std::string md5Hex(const void* bytes, size_t length) {
  uint8_t digest[16];
  if (!md5(bytes, length, digest)) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    // High nibble first: 0x3a becomes "3a".
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 0x0f];
  }
  return text;
}

std::string md5Hex(const std::string& bytes) { return md5Hex(bytes.data(), bytes.size()); }

}  // namespace tessel
