/*
 * Hashes a byte range with one OpenSSL call and spells the digest as hexadecimal text.
 */
#include "konfa/core/internal/util/md5.h"

#include <openssl/evp.h>

namespace konfa {

std::string Md5Hex(const void* bytes, size_t count) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest returns 1 on success; a failure yields an empty string, not 32 characters.
  if (EVP_Digest(bytes, count, digest, &length, EVP_md5(), nullptr) != 1) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0x3f becomes "3f".
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0f]);
  }
  return text;
}

std::string Md5Hex(const std::string& bytes) { return Md5Hex(bytes.data(), bytes.size()); }

}  // namespace konfa
