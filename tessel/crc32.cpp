#include "tessel/crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tessel {

namespace {

uint32_t zlibCrc32(uint32_t previous, const unsigned char* next, size_t length) {
  return static_cast<uint32_t>(::crc32_z(previous, next, static_cast<z_size_t>(length)));
}

#if defined(__x86_64__)

// Loading a store checks the CRC of the whole payload, which byte-wise
// tables make the largest part of a load. Carry-less multiplication folds
// 64 bytes per step instead. The folded 16 bytes have the same raw CRC as
// everything folded into them, so zlib finishes them and the tail.
constexpr size_t kFoldBlock = 64;

// The two halves of x times their constants in k, added to into.
__attribute__((target("pclmul,sse2"), always_inline)) inline __m128i fold(__m128i x, __m128i k,
                                                                         __m128i into) {
  const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), into);
}

__attribute__((target("pclmul,sse2"), always_inline)) inline __m128i load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("pclmul,sse2"))) uint32_t foldedCrc32(uint32_t previous,
                                                             const unsigned char* next,
                                                             size_t length) {
  // x^(512±32) and x^(128±32) mod the polynomial, bit-reflected.
  const __m128i by4 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i by1 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  __m128i x0 = _mm_xor_si128(load(next), _mm_cvtsi32_si128(static_cast<int>(~previous)));
  __m128i x1 = load(next + 16);
  __m128i x2 = load(next + 32);
  __m128i x3 = load(next + 48);
  next += kFoldBlock;
  length -= kFoldBlock;
  for (; length >= kFoldBlock; next += kFoldBlock, length -= kFoldBlock) {
    x0 = fold(x0, by4, load(next));
    x1 = fold(x1, by4, load(next + 16));
    x2 = fold(x2, by4, load(next + 32));
    x3 = fold(x3, by4, load(next + 48));
  }
  x0 = fold(fold(fold(x0, by1, x1), by1, x2), by1, x3);
  for (; length >= 16; next += 16, length -= 16) x0 = fold(x0, by1, load(next));

  alignas(16) unsigned char rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x0);
  return zlibCrc32(zlibCrc32(0xFFFFFFFFu, rest, sizeof rest), next, length);
}

bool canFold() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return has;
}

#endif

}  // namespace

uint32_t crc32(uint32_t previous, const void* bytes, size_t length) {
  if (bytes == nullptr) return 0;
  const auto* next = static_cast<const unsigned char*>(bytes);
#if defined(__x86_64__)
  if (length >= 2 * kFoldBlock && canFold()) return foldedCrc32(previous, next, length);
#endif
  return zlibCrc32(previous, next, length);
}

}  // namespace tessel
