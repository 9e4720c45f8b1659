/*
 * Plays the service's end of the exchange: Open unwraps the request key with RSA and decrypts the
 * request text, and Answer compresses a reply and encrypts it under that same key. The private key
 * is loaded once in the constructor and only read afterwards. A test passes OpenedRequest::key
 * from Open to Answer or SealCompressed.
 */
#include "tests/support/service_double.h"

#include <json/reader.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

#include "tests/support/openssl_cli.h"
#include "tests/support/test_cipher.h"

namespace konfa::testing {
namespace {

using ka::testing::AesCtrZeroIv;
using ka::testing::Base64Of;
using ka::testing::BytesOfBase64;

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string GzipData(const std::string& data) {
  z_stream stream{};
  // Window bits 15 give the largest window, and the added 16 makes zlib write a gzip header and
  // trailer instead of its own.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Asked after deflateInit2 because the bound depends on the stream's settings. Room for the
  // worst case lets one deflate call with Z_FINISH complete the stream.
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = const_cast<Bytef*>(Bytes(data));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

ServiceDouble::ServiceDouble() {
  const std::string path = ka::testing::DevPrivateKeyPath();
  // Leaving the key null is not an error here: Available() reports false and Open returns ok ==
  // false.
  if (path.empty()) return;
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return;
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (key != nullptr) private_key_.reset(key, EVP_PKEY_free);
}

ServiceDouble::OpenedRequest ServiceDouble::Open(const std::string& envelope) const {
  OpenedRequest opened;
  Json::Value root;
  Json::Reader reader;
  if (!private_key_ || !reader.parse(envelope, root) || !root.isObject()) return opened;
  const std::string wrapped = BytesOfBase64(root.get("pull_key", "").asString());
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new(private_key_.get(), nullptr), EVP_PKEY_CTX_free);
  std::vector<unsigned char> key(256);
  // Goes in as the room in the buffer and comes back as the length of the unwrapped key.
  size_t key_length = key.size();
  if (EVP_PKEY_decrypt_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_decrypt(context.get(), key.data(), &key_length, Bytes(wrapped), wrapped.size()) !=
          1) {
    return opened;
  }
  opened.key.assign(reinterpret_cast<const char*>(key.data()), key_length);
  // CTR decrypts with the same operation that encrypts. An unwrapped key that is not 16 bytes
  // yields empty text, which then fails to parse.
  opened.json = AesCtrZeroIv(opened.key, BytesOfBase64(root.get("cipher_text", "").asString()));
  // key and json stay filled when this is false, so a test can still look at a request that did
  // not parse.
  opened.ok = reader.parse(opened.json, opened.request) && opened.request.isObject();
  return opened;
}

std::string ServiceDouble::Answer(const std::string& response_json, const std::string& key,
                                  int ret_code) const {
  return SealCompressed(Gzip(response_json), key, ret_code);
}

std::string ServiceDouble::Gzip(const std::string& text) { return GzipData(text); }

std::string ServiceDouble::SealCompressed(const std::string& compressed, const std::string& key,
                                          int ret_code) {
  return "{\"ret_code\":" + std::to_string(ret_code) + ",\"cipher_text\":\"" +
         Base64Of(AesCtrZeroIv(key, compressed)) + "\"}";
}

}  // namespace konfa::testing
