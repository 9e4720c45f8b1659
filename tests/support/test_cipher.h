// Base64 and AES-128-CTR with the all-zero IV, made with OpenSSL alone:
// test-side sealing and opening of envelopes and answers must never share
// code with the library they check.
#pragma once

#include <string>

namespace ka::testing {

// Base64 without line breaks.
std::string Base64Of(const std::string& bytes);
// The bytes of a Base64 text; empty when the text is not whole groups.
std::string BytesOfBase64(const std::string& text);
// Both directions (CTR is its own inverse); empty unless the key is 16 bytes.
std::string AesCtrZeroIv(const std::string& key, const std::string& data);

}  // namespace ka::testing
