// MD5 digest as 32 lower-case hexadecimal characters.
#pragma once

#include <cstddef>
#include <string>

namespace konfa {

std::string Md5Hex(const void* bytes, size_t count);
std::string Md5Hex(const std::string& bytes);

}  // namespace konfa
