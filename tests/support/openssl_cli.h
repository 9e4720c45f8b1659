// The openssl command line as the other side of our ciphers: AES-128-CTR
// with a zero vector, RSA decryption with a private key file, Base64, and
// fresh RSA key pairs. Each call starts one openssl process; failures
// raise a GoogleTest failure and return empty text.
#pragma once

#include <string>

namespace ka::testing {

// AES-128-CTR under the 16-byte `key` and a zero vector.
std::string OpensslAesCtr(const std::string& bytes, const std::string& key);

// PKCS#1 v1.5 decryption with the PEM private key at `private_key_path`.
std::string OpensslRsaDecrypt(const std::string& bytes, const std::string& private_key_path);

std::string OpensslBase64Encode(const std::string& bytes);
std::string OpensslBase64Decode(const std::string& text);

// Writes a new RSA key of `bits` bits to `dir`/name.pem (private) and
// returns the PEM text of its public half: SubjectPublicKeyInfo, or the
// PKCS#1 "RSA PUBLIC KEY" form when `pkcs1` is set.
std::string OpensslNewRsaKey(const std::string& dir, const std::string& name, int bits,
                             bool pkcs1 = false);

// The development service key pair the build made, or empty paths when the
// build was given a real key (tests that need it skip).
std::string DevPrivateKeyPath();

}  // namespace ka::testing
