// Base64 text of bytes (standard alphabet, "=" fill, no line breaks).
// Decoding is strict: only whole groups of four alphabet characters with at
// most two "=" at the end; on refusal the output is left untouched.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"

namespace konfa {

KA_EXPORT void Base64Encode(const unsigned char* bytes, uint64_t count, std::string* out);
KA_EXPORT bool Base64Decode(const char* text, uint64_t count, std::string* out);

}  // namespace konfa
