// Inflation of a compressed pull answer: a zlib or a gzip stream, told
// apart by its header. Throws std::runtime_error on failure; a truncated
// stream is no error (what was inflated so far is returned).
#pragma once

#include <cstddef>
#include <string>

namespace konfa {

// Replaces *out with the inflated bytes. cap bounds the output size.
void GzipDecompress(const char* bytes, size_t count, std::string* out, size_t cap);

}  // namespace konfa
