#include "konfa/core/internal/util/base64.h"

#include <array>

namespace konfa {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Character to its 6-bit value, or -1 outside the alphabet.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

void Base64Encode(const unsigned char* bytes, uint64_t count, std::string* out) {
  std::string text;
  text.reserve(static_cast<size_t>((count + 2) / 3 * 4));
  uint64_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    text.push_back(kAlphabet[(group >> 18) & 0x3f]);
    text.push_back(kAlphabet[(group >> 12) & 0x3f]);
    text.push_back(kAlphabet[(group >> 6) & 0x3f]);
    text.push_back(kAlphabet[group & 0x3f]);
  }
  const uint64_t rest = count - i;
  if (rest == 1) {
    const uint32_t group = uint32_t{bytes[i]} << 16;
    text.push_back(kAlphabet[(group >> 18) & 0x3f]);
    text.push_back(kAlphabet[(group >> 12) & 0x3f]);
    text.append("==");
  } else if (rest == 2) {
    const uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    text.push_back(kAlphabet[(group >> 18) & 0x3f]);
    text.push_back(kAlphabet[(group >> 12) & 0x3f]);
    text.push_back(kAlphabet[(group >> 6) & 0x3f]);
    text.push_back('=');
  }
  *out = std::move(text);
}

bool Base64Decode(const char* text, uint64_t count, std::string* out) {
  if (count == 0) {
    out->clear();
    return true;
  }
  if (count < 4 || count % 4 != 0) return false;
  uint64_t length = count;
  if (text[length - 1] == '=') --length;
  if (text[length - 1] == '=') --length;

  std::string bytes;
  bytes.reserve(static_cast<size_t>(length / 4 * 3 + 2));
  uint32_t accumulator = 0;
  int bits = 0;
  for (uint64_t i = 0; i < length; ++i) {
    const int8_t value = kDecode[static_cast<unsigned char>(text[i])];
    if (value < 0) return false;
    accumulator = (accumulator << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((accumulator >> bits) & 0xff));
    }
  }
  *out = std::move(bytes);
  return true;
}

}  // namespace konfa
