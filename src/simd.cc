#include "simd.h"

#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quarl::simd {

// ---------------------------------------------------------------------------
// The console

namespace plain {

char* NumberedCopies(char* out, const char* text, size_t stride, size_t digit, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    std::memcpy(out, text, kLineCopy);
    out[digit] = static_cast<char>(out[digit] + i);
    out += stride;
  }
  return out;
}

}  // namespace plain

#ifdef __SSE2__
namespace sse2 {

namespace {

// A one at kOneAt[kLineCopy] amid zeros: from kOneAt + kLineCopy - i, the
// kLineCopy bytes that add one to byte i of a copy.
constexpr std::array<char, 2 * kLineCopy> kOneAt = [] {
  std::array<char, 2 * kLineCopy> bytes{};
  bytes[kLineCopy] = 1;
  return bytes;
}();

__m128i Load(const char* from) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)); }
void Store(char* to, __m128i bytes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes); }

}  // namespace

char* NumberedCopies(char* out, const char* text, size_t stride, size_t digit, int64_t count) {
  // The copies differ in one byte, so they are made in registers: one added
  // to that byte of the copy for each line.
  static_assert(kLineCopy == 48);
  const char* const one = kOneAt.data() + (kLineCopy - digit);
  __m128i a = Load(text), b = Load(text + 16), c = Load(text + 32);
  const __m128i one_a = Load(one), one_b = Load(one + 16), one_c = Load(one + 32);
  for (int64_t i = 0; i < count; ++i) {
    Store(out, a);
    Store(out + 16, b);
    Store(out + 32, c);
    out += stride;
    a = _mm_add_epi8(a, one_a);
    b = _mm_add_epi8(b, one_b);
    c = _mm_add_epi8(c, one_c);
  }
  return out;
}

}  // namespace sse2
#endif

}  // namespace quarl::simd
