// The program's only use of processor vector instructions (SIMD: one
// instruction working on 16 bytes at once). Each primitive has a plain
// version, which every machine runs, and a version for SSE2, the vector
// instructions every x86-64 processor has; which of the two the program uses
// is chosen here, once, when it is compiled. Both give the same bytes, and a
// test holds them to that.
//
// The SSE2 versions read and write bytes through __m128i pointers. That does
// not break the aliasing rule (which lets the compiler assume that pointers
// of unrelated types never point at the same bytes): the unaligned loads and
// stores used here are declared to access bytes of any type.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quarl::simd {

// ---------------------------------------------------------------------------
// The console
//
// Defined here in the header: they run for every line of a scan, and a call
// into another file for each would cost more than the copy.

// The bytes of one numbered line copied at a time by NumberedCopies.
inline constexpr size_t kLineCopy = 48;

// Writes `count` copies of the kLineCopy bytes at `text`, `stride` bytes
// apart from `out` on, the i-th (from 0) with i added to its byte `digit`;
// returns out + count * stride. The last copy reaches kLineCopy bytes past
// its start. A redirected scan writes its ProgressLines this way: a run of
// them differs only in the last digit of the number.
namespace plain {
inline char* NumberedCopies(char* out, const char* text, size_t stride, size_t digit,
                            int64_t count) {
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
// A one at kOneAt[kLineCopy] amid zeros: from kOneAt + kLineCopy - i, the
// kLineCopy bytes that add one to byte i of a copy.
inline constexpr std::array<char, 2 * kLineCopy> kOneAt = [] {
  std::array<char, 2 * kLineCopy> bytes{};
  bytes[kLineCopy] = 1;
  return bytes;
}();
inline __m128i Load(const char* from) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}
inline void Store(char* to, __m128i bytes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
}
inline char* NumberedCopies(char* out, const char* text, size_t stride, size_t digit,
                            int64_t count) {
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

inline char* NumberedCopies(char* out, const char* text, size_t stride, size_t digit,
                            int64_t count) {
#ifdef __SSE2__
  return sse2::NumberedCopies(out, text, stride, digit, count);
#else
  return plain::NumberedCopies(out, text, stride, digit, count);
#endif
}

// Copies `size` bytes from `from` to `to`, which do not overlap. The copy
// takes the place of a memcpy of any length for a ProgressLine, which goes
// onto the screen model for every line of the log: from 16 to 48 bytes it is
// two or three stores of 16 bytes, the last of which may overlap the one
// before.
namespace plain {
inline void CopyShort(char* to, const char* from, size_t size) { std::memcpy(to, from, size); }
}  // namespace plain
#ifdef __SSE2__
namespace sse2 {
inline void CopyShort(char* to, const char* from, size_t size) {
  if (size < 16 || size > 48) return plain::CopyShort(to, from, size);
  auto copy16 = [](char* to, const char* from) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
  };
  copy16(to, from);
  if (size > 32) copy16(to + 16, from + 16);
  copy16(to + size - 16, from + size - 16);
}
}  // namespace sse2
#endif

inline void CopyShort(char* to, const char* from, size_t size) {
#ifdef __SSE2__
  sse2::CopyShort(to, from, size);
#else
  plain::CopyShort(to, from, size);
#endif
}

}  // namespace quarl::simd
