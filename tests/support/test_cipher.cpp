/*
 * Wraps OpenSSL's block Base64 coder and its AES-128-CTR cipher in functions from string to
 * string. Failures come back as an empty string, which is also the result for empty input, so
 * callers that must tell them apart have to check the input.
 */
#include "tests/support/test_cipher.h"

#include <openssl/evp.h>

#include <memory>

namespace ka::testing {
namespace {

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::string Base64Of(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus one for the terminating null that
  // EVP_EncodeBlock writes: 5 bytes need 8 + 1. The resize below drops the null.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), Bytes(bytes),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(n));
  return text;
}

std::string BytesOfBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::string();
  std::string bytes(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()), Bytes(text),
                                static_cast<int>(text.size()));
  if (n < 0) return std::string();
  // The block decoder counts the fill characters as zero bytes.
  size_t padding = 0;
  // One group ending in "==" decodes to n = 3, and taking off 2 leaves the single real byte.
  if (text.back() == '=') ++padding;
  if (text[text.size() - 2] == '=') ++padding;
  bytes.resize(static_cast<size_t>(n) - padding);
  return bytes;
}

std::string AesCtrZeroIv(const std::string& key, const std::string& data) {
  static const unsigned char kZeroIv[16] = {};
  std::string out(data.size(), '\0');
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          EVP_CIPHER_CTX_free);
  int length = 0;
  int final_length = 0;
  // The key size is tested first because EVP_EncryptInit_ex takes no key length and would read 16
  // bytes regardless.
  if (key.size() != 16 || !context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_128_ctr(), nullptr, Bytes(key), kZeroIv) != 1 ||
      EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                        Bytes(data), static_cast<int>(data.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + length,
                          &final_length) != 1) {
    return std::string();
  }
  out.resize(static_cast<size_t>(length + final_length));
  return out;
}

}  // namespace ka::testing
