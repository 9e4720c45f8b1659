#include "tests/support/service_double.h"

#include <json/reader.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

#include "tests/support/openssl_cli.h"

namespace konfa::testing {
namespace {

const unsigned char kZeroIv[16] = {};

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string Base64Encode(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), Bytes(bytes),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(n));
  return text;
}

std::string Base64Decode(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::string();
  std::string bytes(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()), Bytes(text),
                                static_cast<int>(text.size()));
  if (n < 0) return std::string();
  size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  bytes.resize(static_cast<size_t>(n) - padding);
  return bytes;
}

std::string AesCtr(const std::string& in, const std::string& key) {
  std::string out(in.size(), '\0');
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          EVP_CIPHER_CTX_free);
  int length = 0;
  int final_length = 0;
  if (key.size() != 16 ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_128_ctr(), nullptr, Bytes(key), kZeroIv) != 1 ||
      EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                        Bytes(in), static_cast<int>(in.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + length,
                          &final_length) != 1) {
    return std::string();
  }
  out.resize(static_cast<size_t>(length + final_length));
  return out;
}

std::string GzipData(const std::string& data) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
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
  const std::string wrapped = Base64Decode(root.get("pull_key", "").asString());
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new(private_key_.get(), nullptr), EVP_PKEY_CTX_free);
  std::vector<unsigned char> key(256);
  size_t key_length = key.size();
  if (EVP_PKEY_decrypt_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_decrypt(context.get(), key.data(), &key_length, Bytes(wrapped), wrapped.size()) !=
          1) {
    return opened;
  }
  opened.key.assign(reinterpret_cast<const char*>(key.data()), key_length);
  opened.json = AesCtr(Base64Decode(root.get("cipher_text", "").asString()), opened.key);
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
         Base64Encode(AesCtr(compressed, key)) + "\"}";
}

}  // namespace konfa::testing
