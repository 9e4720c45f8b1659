// The local configuration service's own crypto and compression, straight
// on OpenSSL and zlib so it shares no code with the client it checks:
// Base64, RSA decryption of the wrapped key, AES-128-CTR with a zero IV,
// MD5 hex, deflate in zlib or gzip framing. Any thread.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace config_service {

std::string Base64Encode(std::string_view bytes);
// Strict: standard alphabet, length a multiple of 4, at most two "=".
std::optional<std::string> Base64Decode(std::string_view text);

// AES-128-CTR under a 16-byte key and a zero IV; the same call both ways.
std::string AesCtr(std::string_view key, std::string_view data);

std::string Md5Hex(std::string_view data);

// Whole-buffer deflate: zlib framing, or gzip framing when `gzip`.
std::string Deflate(std::string_view data, bool gzip);

// The service's RSA private key, read from a PEM file.
class ServiceKey {
 public:
  // Throws std::runtime_error when the file holds no private RSA key.
  static std::shared_ptr<const ServiceKey> Load(const std::string& pem_path);

  // RSAES-PKCS1-v1_5 decryption; empty when it fails.
  std::optional<std::string> Decrypt(std::string_view cipher) const;
  // Size of one encrypted block in bytes (128 for RSA-1024).
  int BlockSize() const;

 private:
  struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  explicit ServiceKey(EVP_PKEY* key) : key_(key) {}
  std::unique_ptr<EVP_PKEY, KeyFree> key_;
};

}  // namespace config_service
