// Owning handles of the OpenSSL objects the envelope uses: each frees its
// object with the matching OpenSSL call. Move-only; no locking (an object
// belongs to one thread at a time).
#pragma once

#include <openssl/bio.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>

#include <memory>

namespace konfa {

namespace openssl_internal {

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* object) const { Free(object); }
};

inline void FreeBio(BIO* bio) { BIO_free(bio); }

}  // namespace openssl_internal

using CipherContext =
    std::unique_ptr<EVP_CIPHER_CTX, openssl_internal::Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using PublicKey = std::unique_ptr<EVP_PKEY, openssl_internal::Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PublicKeyContext =
    std::unique_ptr<EVP_PKEY_CTX, openssl_internal::Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MemoryBio = std::unique_ptr<BIO, openssl_internal::Deleter<BIO, openssl_internal::FreeBio>>;
using KeyDecoder =
    std::unique_ptr<OSSL_DECODER_CTX, openssl_internal::Deleter<OSSL_DECODER_CTX, OSSL_DECODER_CTX_free>>;

}  // namespace konfa
