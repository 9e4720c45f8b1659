/*
 * Turns the JSON of a pull request into an encrypted envelope, and the service's encrypted answer
 * back into a response. Sealing makes a fresh AES key, encrypts the request with it, wraps the key
 * with RSA and puts both as Base64 into a small JSON text. The caller gets the key along with the
 * envelope, because opening the answer needs that same key. Opening undoes the layers in order:
 * outer JSON, Base64, AES, gzip, inner JSON; the request itself is not compressed.
 */
#include "konfa/core/internal/encryption/request_envelope.h"

#include <exception>

#include "konfa/core/internal/encryption/konfa_aes.h"
#include "konfa/core/internal/encryption/konfa_rsa.h"
#include "konfa/core/internal/net/protocol_decode.h"
#include "konfa/core/internal/util/base64.h"
#include "konfa/core/internal/util/gzip.h"
#include "konfa/core/internal/util/log.h"
#include "konfa/core/internal/util/util.h"

namespace konfa {
namespace {

// What an RSA-1024 key wraps the request key into.
constexpr size_t kWrappedKeyLength = 128;
constexpr size_t kInflateCap = 1000000000;
// The service uses a zero vector in both directions.
constexpr unsigned char kZeroIv[kAesKeyLength] = {};

const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* Bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

std::string Base64(const std::string& bytes) {
  std::string text;
  Base64Encode(Bytes(bytes), bytes.size(), &text);
  return text;
}

// Decrypts and inflates the answer's cipher bytes into the response JSON.
// Throws what the cipher or the inflation throws.
std::string DecryptAnswer(const std::string& cipher, const std::string& key) {
  // The buffer starts at the cipher's length and is then cut to the count AesDecrypt returns, so
  // the inflation sees no unused zero bytes at the end.
  std::string compressed(cipher.size(), '\0');
  compressed.resize(AesDecrypt(Bytes(cipher), cipher.size(), Bytes(key), kZeroIv,
                               Bytes(compressed)));
  std::string json;
  GzipDecompress(compressed.data(), compressed.size(), &json, kInflateCap);
  return json;
}

int32_t OpenAnswer(const std::string& answer, const std::string& key,
                   KonfaPullResponse& response) {
  if (answer.empty() || key.empty()) {
    KONFA_LOGE("data or aes_key is empty");
    return kEnvelopeEmptyAnswer;
  }
  // The cipher would read a key of any other length past its end.
  if (key.size() != kAesKeyLength) {
    KONFA_LOGE("aes_key is %u bytes, expected %u", static_cast<unsigned>(key.size()),
               static_cast<unsigned>(kAesKeyLength));
    return kEnvelopeUndecodable;
  }
  Json::Value root;
  if (!StringToJson(answer, root)) {
    KONFA_LOGE("json_string to json fail, json_string=[%s]", answer);
    return kEnvelopeUndecodable;
  }
  JsonProperty<int32_t> ret_code("ret_code", 0);
  JsonProperty<std::string> cipher_text("cipher_text");
  if (!DecodeJsonProperty(root, ret_code) || !DecodeJsonProperty(root, cipher_text)) {
    KONFA_LOGE("DecodeJsonProperty fail, json=[%s]", answer);
    return kEnvelopeUndecodable;
  }
  std::string cipher;
  if (!Base64Decode(cipher_text.value.data(), cipher_text.value.size(), &cipher) ||
      cipher.empty()) {
    KONFA_LOGE("DecodeKonfaPullResponse decode base64 fail");
    return kEnvelopeUndecodable;
  }
  std::string json;
  try {
    json = DecryptAnswer(cipher, key);
  } catch (const std::exception& e) {
    KONFA_LOGE("Decrypt or decompress fail: %s", e.what());
    return kEnvelopeUndecodable;
  }
  if (!DecodeKonfaPullResponse(json, response)) {
    KONFA_LOGE("DecodeKonfaPullResponse fail");
    return kEnvelopeUndecodable;
  }
  // Set after decoding, so the outer ret_code replaces whatever code the inner JSON carried:
  // ret_code 7 leaves response.code at 7 and returns 200. The body has to open first; with an
  // empty cipher_text the same answer ends as 202.
  response.code.value = ret_code.value;
  if (ret_code.value != 0) {
    KONFA_LOGE("Response fail, code=[%d]", static_cast<int>(ret_code.value));
    return kEnvelopeServiceFailed;
  }
  return kEnvelopeOk;
}

}  // namespace

SealedPullRequest SealPullRequest(const std::string& request_json, const char* public_key_pem) {
  SealedPullRequest sealed;
  sealed.key = GenerateRandomKey();
  // The JSON text ends at its first zero byte, as a C string would.
  std::string clear(request_json.c_str());
  std::string cipher(clear.size(), '\0');
  cipher.resize(AesEncrypt(Bytes(clear), clear.size(), Bytes(sealed.key), kZeroIv, Bytes(cipher)));
  const std::string wrapped_key = RsaPublicEncrypt(sealed.key.c_str(), public_key_pem, true);
  // An empty result means the wrapping failed, and another length means a key of another size: a
  // 2048-bit key gives 256 bytes and is refused with 400.
  if (wrapped_key.size() != kWrappedKeyLength) {
    KONFA_LOGE("RSA encrypt aes key fail, length=[%u]", static_cast<unsigned>(wrapped_key.size()));
    sealed.code = kEnvelopeBadWrappedKey;
    sealed.key.clear();
    return sealed;
  }
  // Base64 text holds no quotes or backslashes, so it goes between the quotes without escaping.
  sealed.envelope = "{\"pull_key\":\"" + Base64(wrapped_key) + "\",\"cipher_text\":\"" +
                    Base64(cipher) + "\",\"public_key_version\":1}";
  return sealed;
}

// Catches what OpenAnswer lets through, since only decryption and inflation have a handler of
// their own there.
int32_t OpenPullAnswer(const std::string& answer, const std::string& key,
                       KonfaPullResponse& response) {
  try {
    return OpenAnswer(answer, key, response);
  } catch (const std::exception& e) {
    KONFA_LOGE("Open answer fail: %s", e.what());
    return kEnvelopeUndecodable;
  }
}

}  // namespace konfa
