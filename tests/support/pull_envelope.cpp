/*
 * Plays the client's side of a pull. TestPull::ToJson writes the signed request, SealPull encrypts
 * it under a fresh key and wraps that key with the service's public key, and OpenAnswer undoes the
 * reply: Base64, AES-CTR, inflate, then JSON. The caller must keep the key SealPull returns,
 * because the answer is opened with it. Checks that fail here throw through Fail.
 */
#include "tests/support/pull_envelope.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "tests/support/json_text.h"
#include "tests/support/test_cipher.h"

namespace ka::testing {
namespace {

// The release function is part of the type, so these pointers need no deleter argument and still
// free their objects when Fail throws.
template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using Pkey = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("test envelope: " + what);
}

// Serves both directions, since CTR encryption and decryption are the same operation. The output
// is as long as the input, so an empty result is an error only for non-empty data.
std::string CtrCipher(const std::string& key, const std::string& data) {
  std::string out = AesCtrZeroIv(key, data);
  if (out.empty() && !data.empty()) Fail("AES-128-CTR failed");
  return out;
}

std::string WrapKey(const std::string& key, const std::string& public_key_pem) {
  // The BIO reads the string's own memory without copying it, so the PEM text must stay alive and
  // unchanged while it is in use.
  Bio bio(BIO_new_mem_buf(public_key_pem.data(), static_cast<int>(public_key_pem.size())));
  Pkey pkey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!pkey) Fail("unreadable public key");
  PkeyCtx ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
  size_t size = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(key.data());
  // With a null output the last call only reports the room needed, such as 256 bytes for a
  // 2048-bit key; the real encryption follows once the buffer exists.
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &size, in, key.size()) != 1) {
    Fail("RSA set-up failed");
  }
  std::string out(size, '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, in,
                       key.size()) != 1) {
    Fail("RSA encryption failed");
  }
  out.resize(size);
  return out;
}

// Yields 16 letters or digits, the length AES-128 needs, with each random byte choosing one
// character: 200 % 62 is 14, which gives "o".
std::string NewRequestKey() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[16];
  if (RAND_bytes(random, sizeof(random)) != 1) Fail("no random bytes");
  std::string key;
  for (unsigned char byte : random) key += kAlphabet[byte % 62];
  return key;
}

// zlib or gzip, recognised by the header (window bits 15 + 32).
std::string Inflate(const std::string& data) {
  z_stream stream{};
  if (inflateInit2(&stream, 47) != Z_OK) Fail("inflateInit2 failed");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[16384];
  int rc = Z_OK;
  // Input that is cut short makes inflate return something other than Z_OK, so the loop ends and
  // the check for Z_STREAM_END rejects it.
  while (rc == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof(buffer);
    rc = inflate(&stream, Z_NO_FLUSH);
    // Appended before the result code is looked at, because the call that returns Z_STREAM_END can
    // deliver the last bytes too.
    out.append(buffer, sizeof(buffer) - stream.avail_out);
  }
  // Comes before the check because Fail throws and nothing else would release the stream's memory.
  inflateEnd(&stream);
  if (rc != Z_STREAM_END) Fail("the answer does not inflate");
  return out;
}

std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  size_t size = 0;
  if (EVP_Q_digest(nullptr, "MD5", nullptr, text.data(), text.size(), digest, &size) != 1) {
    Fail("MD5 failed");
  }
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

}  // namespace

std::string TestPull::ToJson() const {
  // Read once, because the same second must appear in the timestamp field and in the signed text.
  const int64_t timestamp = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
  Json::Value pull(Json::objectValue);
  pull["systemID"] = system_id;
  pull["appID"] = app_id;
  pull["pullType"] = pull_type;
  pull["env"] = env;
  pull["timestamp"] = Json::Int64(timestamp);
  pull["target"] = 0;
  pull["context"] = "";
  pull["taskChecksum"] = "";
  Json::Value& params = pull["pullParams"];
  params["properties"]["guid"] = guid;
  params["isDebugPackage"] = false;
  if (pull_type == 2) {
    // Assigned before the loop so that an empty list is still sent as an array and not left out.
    params["groupIDs"] = Json::Value(Json::arrayValue);
    for (int64_t scene : scenes) params["groupIDs"].append(Json::Int64(scene));
  }
  if (pull_type == 3) {
    params["keys"] = Json::Value(Json::arrayValue);
    for (const std::string& key : keys) params["keys"].append(key);
  }
  for (const auto& [name, value] : custom) params["customProperties"][name] = value;
  // The signed text follows a fixed order, with no separator between sign_word and app_key. System
  // 7, app "a", type 1, env "e", time 100 and guid "g" give "7$a$1$e$100$g$", followed by those
  // two.
  pull["sign"] =
      Md5Hex(std::to_string(system_id) + "$" + app_id + "$" + std::to_string(pull_type) + "$" +
             env + "$" + std::to_string(timestamp) + "$" + guid + "$" + sign_word + app_key);
  return pull.toStyledString();
}

SealedPull SealPull(const std::string& pull_json, const std::string& public_key_pem) {
  SealedPull sealed;
  sealed.key = NewRequestKey();
  sealed.envelope = "{\"pull_key\":\"" + Base64Of(WrapKey(sealed.key, public_key_pem)) +
                    "\",\"cipher_text\":\"" + Base64Of(CtrCipher(sealed.key, pull_json)) +
                    "\",\"public_key_version\":1}";
  return sealed;
}

OpenedAnswer OpenAnswer(const std::string& answer, const std::string& key) {
  const Json::Value root = ParseJsonText(answer);
  // A missing member reads as JSON null, so isInt covers both an absent and a wrongly typed
  // ret_code. Its value is not judged: an error code is returned to the caller, provided
  // cipher_text is there and opens.
  if (!root.isObject() || !root["ret_code"].isInt()) Fail("no ret_code in " + answer);
  OpenedAnswer opened;
  opened.ret_code = root["ret_code"].asInt();
  if (!root["cipher_text"].isString()) Fail("no cipher_text in " + answer);
  const std::string cipher = BytesOfBase64(root["cipher_text"].asString());
  // Decryption must come before inflating, as the service compresses first; both stages are kept
  // so that a test can look at either.
  opened.compressed = CtrCipher(key, cipher);
  opened.text = Inflate(opened.compressed);
  opened.response = ParseJsonText(opened.text);
  return opened;
}

}  // namespace ka::testing
