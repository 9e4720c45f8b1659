// Wrapping the per-request key under the configuration service's RSA
// public key (PKCS#1 v1.5, as the service expects), and draining OpenSSL's
// error queue into the log. The library only ever reads public keys.
//
// Threads: each thread keeps the key object it made on its first call for
// the rest of its life (freed when the thread ends), and later calls on
// that thread reuse it whatever PEM text they pass.
#pragma once

#include <string>

#include "konfa/core/internal/encryption/openssl_handles.h"

namespace konfa {

// `text` encrypted with the thread's key (made from `pem` at first use);
// empty on every failure: a missing text or PEM, a key that cannot be
// read (the error queue is logged), a text longer than the key size less
// 11 bytes, or a failed encryption. Never throws. public_key false refuses.
std::string RsaPublicEncrypt(const char* text, const char* pem, bool public_key);

// RsaPublicEncrypt with the service key compiled into the library.
std::string RsaEncryptWithBuiltInKey(const char* text);

// Reads an RSA public key from PEM text, either a SubjectPublicKeyInfo
// ("BEGIN PUBLIC KEY") or a PKCS#1 ("BEGIN RSA PUBLIC KEY") block; any
// other text, and every call with public_key false, gives nothing.
PublicKey CreateRsaFromPem(const char* pem, bool public_key);

// Logs every error waiting in this thread's OpenSSL error queue at ERROR
// and empties it.
void log_openssl_errors();

}  // namespace konfa
