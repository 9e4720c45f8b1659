#include "konfa/core/internal/encryption/konfa_rsa.h"

#include <openssl/err.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstring>

#include "konfa/core/internal/util/log.h"
#include "konfa_service_settings.h"

namespace konfa {
namespace {

constexpr char kSpkiHeader[] = "-----BEGIN PUBLIC KEY-----";
constexpr char kPkcs1Header[] = "-----BEGIN RSA PUBLIC KEY-----";
constexpr int kPkcs1Padding = 11;

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// `structure` names the PEM block: "SubjectPublicKeyInfo" or the PKCS#1
// "type-specific" form.
PublicKey DecodeRsaPublicKey(BIO* bio, const char* structure) {
  EVP_PKEY* key = nullptr;
  KeyDecoder decoder(OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", structure, "RSA",
                                                   OSSL_KEYMGMT_SELECT_PUBLIC_KEY, nullptr,
                                                   nullptr));
  if (!decoder || OSSL_DECODER_from_bio(decoder.get(), bio) != 1) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return PublicKey(key);
}

// This thread's key object; freed when the thread ends.
thread_local PublicKey t_service_key;

}  // namespace

PublicKey CreateRsaFromPem(const char* pem, bool public_key) {
  if (pem == nullptr || !public_key) return nullptr;
  MemoryBio bio(BIO_new_mem_buf(pem, -1));
  if (!bio) {
    std::fputs("Failed to create key BIO\n", stdout);
    return nullptr;
  }
  const char* structure = nullptr;
  if (StartsWith(pem, kSpkiHeader)) {
    structure = "SubjectPublicKeyInfo";
  } else if (StartsWith(pem, kPkcs1Header)) {
    structure = "type-specific";
  } else {
    return nullptr;
  }
  PublicKey key = DecodeRsaPublicKey(bio.get(), structure);
  if (!key) std::fputs("Failed to create RSA\n", stdout);
  return key;
}

std::string RsaPublicEncrypt(const char* text, const char* pem, bool public_key) {
  if (text == nullptr || pem == nullptr) return std::string();
  try {
    if (!t_service_key) {
      t_service_key = CreateRsaFromPem(pem, public_key);
      if (!t_service_key) {
        log_openssl_errors();
        return std::string();
      }
    }
    const int key_size = EVP_PKEY_get_size(t_service_key.get());
    const size_t length = std::strlen(text);
    if (key_size < 1 || length > static_cast<size_t>(key_size - kPkcs1Padding)) {
      return std::string();
    }
    PublicKeyContext context(EVP_PKEY_CTX_new(t_service_key.get(), nullptr));
    std::string out(static_cast<size_t>(key_size), '\0');
    size_t out_length = out.size();
    if (!context || EVP_PKEY_encrypt_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char*>(out.data()), &out_length,
                         reinterpret_cast<const unsigned char*>(text), length) != 1) {
      log_openssl_errors();
      return std::string();
    }
    out.resize(out_length);
    return out;
  } catch (const std::exception&) {
    return std::string();
  }
}

std::string RsaEncryptWithBuiltInKey(const char* text) {
  return RsaPublicEncrypt(text, build_settings::kServicePublicKeyPem, true);
}

void log_openssl_errors() {
  const char* function = nullptr;
  unsigned long code = 0;
  while ((code = ERR_get_error_all(nullptr, nullptr, &function, nullptr, nullptr)) != 0) {
    const char* library = ERR_lib_error_string(code);
    const char* reason = ERR_reason_error_string(code);
    KONFA_LOGE("openssl error code:%lu lib:%s func:%s reason:%s", code,
               library != nullptr ? library : "", function != nullptr ? function : "",
               reason != nullptr ? reason : "");
  }
}

}  // namespace konfa
