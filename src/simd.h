// The program's few loops that look at many bytes at once. Each primitive
// has a plain version and one for the vector registers of the processor:
// SSE2 (16 bytes a register, which every x86-64 has) and, where the processor
// turns out to have it, AVX2 (32 bytes). Which one runs is chosen here and
// nowhere else, so the callers read the same on every machine; the plain
// versions give the same bits, and serve ARM and big-endian builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
#define QUARL_SIMD_AVX2 1
#endif

// For a function that may use the AVX2 versions: compiled for that processor
// where there is one to compile for, else as any other.
#ifdef QUARL_SIMD_AVX2
#define QUARL_TARGET_AVX2 gnu::target("avx2")
#else
#define QUARL_TARGET_AVX2
#endif

namespace quarl::simd {

// Whether the loads of 16 bytes below are made with one register each, and so
// pay for themselves on short lines.
#ifdef __SSE2__
inline constexpr bool kSixteenAtOnce = true;
#else
inline constexpr bool kSixteenAtOnce = false;
#endif

// A byte repeated over 16, aligned for a register load.
struct RepeatedByte {
  alignas(16) char bytes[16] = {};
  RepeatedByte() = default;
  explicit RepeatedByte(char byte) { std::memset(bytes, byte, sizeof bytes); }
  char byte() const { return bytes[0]; }
};

// Whether the processor running the program has the AVX2 instructions.
bool ProcessorHasAvx2();

// ---------------------------------------------------------------------------
// The line reader

// Of 64 bytes, bit i of `controls` is set when byte i is below 32, of
// `matches` when it is the byte looked for.
struct ByteBits {
  uint64_t controls;
  uint64_t matches;
};

inline ByteBits BitsOf64Plain(const char* at, char byte) {
  ByteBits bits{0, 0};
  for (int i = 0; i < 64; ++i) {
    bits.controls |= uint64_t{static_cast<unsigned char>(at[i]) < 32} << i;
    bits.matches |= uint64_t{at[i] == byte} << i;
  }
  return bits;
}

#ifdef __SSE2__
inline ByteBits BitsOf64Sse2(const char* at, const RepeatedByte& byte) {
  // A byte is below 32 when the unsigned minimum of it and 31 is itself.
  const __m128i limit = _mm_set1_epi8(31);
  const __m128i wanted = _mm_load_si128(reinterpret_cast<const __m128i*>(byte.bytes));
  auto sixteen = [limit, wanted](const char* from, int shift) -> ByteBits {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    auto bits = [](__m128i equal) {
      return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(equal)));
    };
    return {bits(_mm_cmpeq_epi8(_mm_min_epu8(bytes, limit), bytes)) << shift,
            bits(_mm_cmpeq_epi8(bytes, wanted)) << shift};
  };
  const ByteBits a = sixteen(at, 0), b = sixteen(at + 16, 16), c = sixteen(at + 32, 32),
                 d = sixteen(at + 48, 48);
  return {a.controls | b.controls | c.controls | d.controls,
          a.matches | b.matches | c.matches | d.matches};
}
#endif

// The bits of the 64 bytes from `at`, in registers of 16 bytes where there
// are any.
inline ByteBits BitsOf64(const char* at, const RepeatedByte& byte) {
#ifdef __SSE2__
  return BitsOf64Sse2(at, byte);
#else
  return BitsOf64Plain(at, byte.byte());
#endif
}

// The same in registers of 32 bytes, for callers compiled with
// QUARL_TARGET_AVX2 that run only where ProcessorHasAvx2(); elsewhere it is
// BitsOf64.
#ifdef QUARL_SIMD_AVX2
[[gnu::target("avx2")]] inline ByteBits BitsOf64Avx2(const char* at, const RepeatedByte& byte) {
  const __m256i limit = _mm256_set1_epi8(31);
  const __m256i wanted = _mm256_set1_epi8(byte.byte());
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
  const uint32_t controls_low =
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(low, limit), low));
  const uint32_t controls_high =
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(high, limit), high));
  const uint32_t matches_low = _mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted));
  const uint32_t matches_high = _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted));
  return {controls_low | uint64_t{controls_high} << 32, matches_low | uint64_t{matches_high} << 32};
}
#else
inline ByteBits BitsOf64Avx2(const char* at, const RepeatedByte& byte) {
  return BitsOf64(at, byte);
}
#endif

// ---------------------------------------------------------------------------
// Text search

// Bit i set when a[i] is x and b[i] is y, for the 16 places i from 0.
inline uint32_t PairsOf16(const char* a, const RepeatedByte& x, const char* b,
                          const RepeatedByte& y) {
#ifdef __SSE2__
  auto load = [](const char* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  };
  auto repeated = [](const RepeatedByte& r) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(r.bytes));
  };
  return static_cast<uint32_t>(_mm_movemask_epi8(
      _mm_and_si128(_mm_cmpeq_epi8(load(a), repeated(x)), _mm_cmpeq_epi8(load(b), repeated(y)))));
#else
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= uint32_t{a[i] == x.byte() && b[i] == y.byte()} << i;
  return bits;
#endif
}

// Bit i set when a[i] is x, b[i] is y and c[i] is z, for the 16 places i
// from 0.
inline uint32_t TriplesOf16(const char* a, const RepeatedByte& x, const char* b,
                            const RepeatedByte& y, const char* c, const RepeatedByte& z) {
#ifdef __SSE2__
  auto load = [](const char* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  };
  auto repeated = [](const RepeatedByte& r) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(r.bytes));
  };
  const __m128i heads = _mm_cmpeq_epi8(load(a), repeated(x));
  const __m128i seconds = _mm_cmpeq_epi8(load(b), repeated(y));
  const __m128i tails = _mm_cmpeq_epi8(load(c), repeated(z));
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(heads, seconds), tails)));
#else
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) {
    bits |= uint32_t{a[i] == x.byte() && b[i] == y.byte() && c[i] == z.byte()} << i;
  }
  return bits;
#endif
}

}  // namespace quarl::simd
