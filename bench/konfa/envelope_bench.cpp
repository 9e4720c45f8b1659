// Sealing one pull request and opening one answer, beside the raw OpenSSL
// calls they are built on (RSA public encryption with the same key, AES-
// 128-CTR over the same bytes) and the inflate-and-decode step, so the
// envelope's own overhead shows as the difference.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <stdexcept>
#include <string>

#include "konfa/core/internal/encryption/konfa_aes.h"
#include "konfa/core/internal/encryption/openssl_handles.h"
#include "konfa/core/internal/encryption/request_envelope.h"
#include "konfa/core/internal/net/protocol_decode.h"
#include "konfa/core/internal/net/protocol_encode.h"
#include "konfa/core/internal/util/base64.h"
#include "konfa/core/internal/util/gzip.h"
#include "konfa_service_settings.h"

namespace konfa {
namespace {

const unsigned char kZeroIv[16] = {};
// Sixteen characters, the length AES-128 takes. The raw pass hands over only a pointer, so a
// shorter string would be read past its end. The RSA benchmark encrypts the same bytes as its
// payload.
const std::string kKey = "k3yK3yk3yK3yk3yK";

// The pointer belongs to `s` and is valid only while that string lives unchanged.
const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string RequestJson() {
  KonfaPullRequest request;
  request.systemID.value = 10001;
  request.appID.value = "benchmark-application";
  request.sign.value = "0123456789abcdef0123456789abcdef";
  request.timestamp.value = 1700000000;
  request.pullType.value = kPullTypeFull;
  request.env.value = "test";
  request.context.value = "context-of-the-last-answer";
  KonfaProperties& p = request.pullParams.value.properties.value;
  p.platform.value = 13;
  p.language.value = "en";
  p.sdkVersion.value = "0.3.0";
  p.guid.value = "user-0001";
  p.lumid.value = "device-0001";
  p.appVersion.value = "1.2.3";
  p.osVersion.value = "12";
  request.pullParams.value.customProperties.value = {{"channel", "beta"}, {"region", "eu"}};
  std::string json;
  // Throwing here stops the run, so no benchmark can go on to measure an empty or partial request.
  if (!EncodeKonfaPullRequest(request, json)) throw std::runtime_error("encode failed");
  return json;
}

// Writes the text by hand, without the encoder. The comma goes before each item but the first, so
// zero items still give a valid empty array.
std::string ResponseJson(int items) {
  std::string json = R"({"msg":"ok","context":"next-context","isOverwrite":false,"configs":[)";
  for (int i = 0; i < items; ++i) {
    if (i > 0) json += ",";
    // The value is itself a JSON text inside a JSON string. In the raw literals the backslashes
    // stay as written and become the escapes of the inner quotes. Item 2 carries "value 15838" (2
    // * 7919) and the sub task id "2".
    json += R"({"key":"item_)" + std::to_string(i) +
            R"(","op":1,"value":"{\"config_value_type\":1,\"config_value\":\"value )" +
            std::to_string(i * 7919) + R"(\",\"switch_state\":1}","debugInfo":"",)"
            R"("report":{"hitSubTaskID":")" + std::to_string(i) +
            R"("},"bizContent":{"zel":{"expData":"","conditionID":""}}})";
  }
  return json + "]}";
}

std::string Zlib(const std::string& data) {
  // compressBound gives the largest size the output can have. compress2 takes `size` as the room
  // available and sets it to the bytes written, to which the string is then cut.
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, Bytes(data), data.size(), 6) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  out.resize(size);
  return out;
}

std::string Encrypt(const std::string& clear) {
  // The output is exactly as long as the input: counter mode adds no padding.
  std::string cipher(clear.size(), '\0');
  AesEncrypt(Bytes(clear), clear.size(), Bytes(kKey), kZeroIv,
             reinterpret_cast<unsigned char*>(cipher.data()));
  return cipher;
}

void BM_SealPullRequest(benchmark::State& state) {
  const std::string json = RequestJson();
  for (auto _ : state) {
    benchmark::DoNotOptimize(SealPullRequest(json, build_settings::kServicePublicKeyPem));
  }
  // Counts the clear JSON bytes, not the longer sealed text, so the rate can be set beside
  // BM_RawAesCtrOverRequest, which encrypts the same JSON.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_SealPullRequest);

void BM_RawRsaPublicEncrypt(benchmark::State& state) {
  MemoryBio bio(BIO_new_mem_buf(build_settings::kServicePublicKeyPem, -1));
  // The PEM text is parsed once, outside the loop, so the loop times only the context and the
  // encryption. SealPullRequest is handed the PEM text on every call.
  PublicKey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key) throw std::runtime_error("cannot read the service key");
  // RSA output is as long as the key's modulus, so 512 bytes hold the result for keys of up to
  // 4096 bits.
  unsigned char out[512];
  for (auto _ : state) {
    PublicKeyContext context(EVP_PKEY_CTX_new(key.get(), nullptr));
    // EVP_PKEY_encrypt reads this as the room in `out` and overwrites it with the length written,
    // so it is set again for each run.
    size_t length = sizeof(out);
    EVP_PKEY_encrypt_init(context.get());
    // The padding can be set only after EVP_PKEY_encrypt_init, because the context has no
    // operation to apply it to before that.
    EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING);
    EVP_PKEY_encrypt(context.get(), out, &length, Bytes(kKey), kKey.size());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RawRsaPublicEncrypt);

// One whole EVP AES-128-CTR pass (context, init, update, final).
void RawAesCtr(benchmark::State& state, const std::string& bytes) {
  std::string out(bytes.size(), '\0');
  for (auto _ : state) {
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    EVP_EncryptInit_ex(context.get(), EVP_aes_128_ctr(), nullptr, Bytes(kKey), kZeroIv);
    EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                      Bytes(bytes), static_cast<int>(bytes.size()));
    // Writes behind the bytes of the update. For a stream mode such as CTR the final step adds
    // none, so `out` needs no spare block; `length` is reused and ends at zero.
    EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + length,
                        &length);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_RawAesCtrOverRequest(benchmark::State& state) { RawAesCtr(state, RequestJson()); }
BENCHMARK(BM_RawAesCtrOverRequest);

// Builds the answer once, in the reverse order of opening it: JSON, zlib, AES, Base64, then the
// outer JSON with its return code.
void BM_OpenPullAnswer(benchmark::State& state) {
  const std::string cipher = Encrypt(Zlib(ResponseJson(static_cast<int>(state.range(0)))));
  std::string cipher_text;
  Base64Encode(Bytes(cipher), cipher.size(), &cipher_text);
  const std::string answer = R"({"ret_code":0,"cipher_text":")" + cipher_text + "\"}";
  for (auto _ : state) {
    // A fresh response each time, so no items are left over from the run before. Its destruction
    // is part of the measured time.
    KonfaPullResponse response;
    if (OpenPullAnswer(answer, kKey, response) != kEnvelopeOk) {
      state.SkipWithError("answer did not open");
      // SkipWithError does not leave the loop by itself, hence the break.
      break;
    }
    benchmark::DoNotOptimize(response);
  }
  state.SetLabel(std::to_string(answer.size()) + " answer bytes");
}
BENCHMARK(BM_OpenPullAnswer)->Arg(100)->Arg(1000);

// The input is already encrypted, which does not matter here: CTR does the same work whatever the
// bytes are and in either direction. What counts is the length, equal to the cipher inside
// BM_OpenPullAnswer's answer before Base64.
void BM_RawAesCtrOverAnswer(benchmark::State& state) {
  RawAesCtr(state, Encrypt(Zlib(ResponseJson(static_cast<int>(state.range(0))))));
}
BENCHMARK(BM_RawAesCtrOverAnswer)->Arg(100)->Arg(1000);

// The part of opening that is neither cipher nor envelope.
void BM_InflateAndDecode(benchmark::State& state) {
  // The same compressed bytes that BM_OpenPullAnswer wraps for this item count, so the two times
  // can be subtracted.
  const std::string compressed = Zlib(ResponseJson(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    std::string json;
    GzipDecompress(compressed.data(), compressed.size(), &json, 1000000000);
    KonfaPullResponse response;
    DecodeKonfaPullResponse(json, response);
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(BM_InflateAndDecode)->Arg(100)->Arg(1000);

}  // namespace
}  // namespace konfa
