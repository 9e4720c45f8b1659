// The per-request key and AES-128-CTR over whole buffers, both ways, with
// OpenSSL's EVP interface. Stateless and thread-safe. The caller passes a
// 16-byte key and a 16-byte initialisation vector; the envelope uses a
// zero vector in both directions because the service does.
#pragma once

#include <cstddef>
#include <string>

namespace konfa {

inline constexpr size_t kAesKeyLength = 16;

// 16 characters drawn uniformly from a-z, A-Z, 0-9 with OpenSSL's
// cryptographic generator. Throws std::runtime_error when it fails.
std::string GenerateRandomKey();

// Encrypt or decrypt `length` bytes into `out` (room for `length` bytes);
// return the bytes written (always `length`). Throw std::runtime_error
// "Error occurred in AES encryption/decryption" when a cipher step fails,
// after printing OpenSSL's error queue to standard error.
size_t AesEncrypt(const unsigned char* in, size_t length, const unsigned char* key,
                  const unsigned char* iv, unsigned char* out);
size_t AesDecrypt(const unsigned char* in, size_t length, const unsigned char* key,
                  const unsigned char* iv, unsigned char* out);

}  // namespace konfa
