#include "konfa/core/internal/encryption/konfa_aes.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <stdexcept>

#include "konfa/core/internal/encryption/openssl_handles.h"

namespace konfa {
namespace {

constexpr char kKeyAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr unsigned kAlphabetSize = sizeof(kKeyAlphabet) - 1;
// The largest multiple of the alphabet size that fits a byte: bytes at or
// above it are drawn again, so every character is equally likely.
constexpr unsigned kUnbiasedLimit = 256 - 256 % kAlphabetSize;

[[noreturn]] void CipherFailed() {
  ERR_print_errors_fp(stderr);
  throw std::runtime_error("Error occurred in AES encryption/decryption");
}

// CTR mode is its own inverse; only the direction flag differs.
size_t RunCtr(int encrypt, const unsigned char* in, size_t length, const unsigned char* key,
              const unsigned char* iv, unsigned char* out) {
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context ||
      EVP_CipherInit_ex(context.get(), EVP_aes_128_ctr(), nullptr, key, iv, encrypt) != 1) {
    CipherFailed();
  }
  size_t written = 0;
  // One update per INT_MAX bytes: the EVP interface counts in int.
  while (written < length) {
    const size_t chunk = length - written < INT_MAX ? length - written : INT_MAX;
    int produced = 0;
    if (EVP_CipherUpdate(context.get(), out + written, &produced, in + written,
                         static_cast<int>(chunk)) != 1) {
      CipherFailed();
    }
    written += static_cast<size_t>(produced);
  }
  int tail = 0;
  if (EVP_CipherFinal_ex(context.get(), out + written, &tail) != 1) CipherFailed();
  return written + static_cast<size_t>(tail);
}

}  // namespace

std::string GenerateRandomKey() {
  std::string key;
  key.reserve(kAesKeyLength);
  unsigned char pool[32];
  while (key.size() < kAesKeyLength) {
    if (RAND_bytes(pool, sizeof(pool)) != 1) {
      throw std::runtime_error("random generator failed");
    }
    for (unsigned char byte : pool) {
      if (byte >= kUnbiasedLimit) continue;
      key.push_back(kKeyAlphabet[byte % kAlphabetSize]);
      if (key.size() == kAesKeyLength) break;
    }
  }
  OPENSSL_cleanse(pool, sizeof(pool));
  return key;
}

size_t AesEncrypt(const unsigned char* in, size_t length, const unsigned char* key,
                  const unsigned char* iv, unsigned char* out) {
  return RunCtr(1, in, length, key, iv, out);
}

size_t AesDecrypt(const unsigned char* in, size_t length, const unsigned char* key,
                  const unsigned char* iv, unsigned char* out) {
  return RunCtr(0, in, length, key, iv, out);
}

}  // namespace konfa
