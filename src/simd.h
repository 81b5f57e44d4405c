// The program's few loops that look at many bytes at once. Each primitive
// has a plain version and one for the vector registers of the processor:
// SSE2 (16 bytes a register, which every x86-64 has) and, where the processor
// turns out to have it, AVX2 (32 bytes). Which one runs is chosen here and
// nowhere else, so the callers read the same on every machine; the plain
// versions give the same bits, and serve ARM and big-endian builds.
//
// The vector versions read and write bytes through __m128i and __m256i
// pointers. That does not break the aliasing rule (which lets the compiler
// assume that pointers of unrelated types never point at the same bytes): the
// unaligned loads and stores used here are declared to access bytes of any
// type.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// SSE2 is part of every x86-64 processor; GCC and clang say so with
// __SSE2__, MSVC with _M_X64.
#if defined(__SSE2__) || defined(_M_X64)
#define QUARL_SSE2 1
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
#define QUARL_SIMD_AVX2 1
#endif

// Hints to the compilers that take them (GCC and clang): a loop whose
// callees are made one with it, a function kept out of its callers' way.
#ifdef __GNUC__
#define QUARL_FLATTEN gnu::flatten
#define QUARL_NOINLINE gnu::noinline
#else
#define QUARL_FLATTEN
#define QUARL_NOINLINE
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
#ifdef QUARL_SSE2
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

// Asks the processor to fetch the bytes at `at` into its cache, which it does
// while the program goes on: for bytes that another processor wrote, which
// take long to come.
inline void Prefetch(const char* at) {
#ifdef __GNUC__
  __builtin_prefetch(at);
#else
  (void)at;
#endif
}

// ---------------------------------------------------------------------------
// The line reader

// Of 64 bytes, bit i of `controls` is set when byte i is below 32, of
// `watches` when it is the watch byte, of `crs` and `lfs` when it is a CR or
// a LF, of `columns` when it is the byte looked for in a column. The skip
// over plain lines takes them all; a reader that looks for the end of one
// line takes the first two (ByteBits), and the compiler leaves out the rest.
struct LineBits {
  uint64_t controls;
  uint64_t watches;
  uint64_t crs;
  uint64_t lfs;
  uint64_t columns;
};

inline LineBits LineBitsOf64Plain(const char* at, char watch, char column) {
  LineBits bits{0, 0, 0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    const char c = at[i];
    bits.controls |= uint64_t{static_cast<unsigned char>(c) < 32} << i;
    bits.watches |= uint64_t{c == watch} << i;
    bits.crs |= uint64_t{c == '\r'} << i;
    bits.lfs |= uint64_t{c == '\n'} << i;
    bits.columns |= uint64_t{c == column} << i;
  }
  return bits;
}

#ifdef QUARL_SSE2
inline LineBits LineBitsOf64Sse2(const char* at, const RepeatedByte& watch,
                                 const RepeatedByte& column) {
  // A byte is below 32 when the unsigned minimum of it and 31 is itself.
  const __m128i limit = _mm_set1_epi8(31);
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i wanted = _mm_load_si128(reinterpret_cast<const __m128i*>(watch.bytes));
  const __m128i in_column = _mm_load_si128(reinterpret_cast<const __m128i*>(column.bytes));
  auto bits = [](__m128i equal, int shift) {
    return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(equal))) << shift;
  };
  LineBits out{0, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
    out.controls |= bits(_mm_cmpeq_epi8(_mm_min_epu8(bytes, limit), bytes), 16 * i);
    out.watches |= bits(_mm_cmpeq_epi8(bytes, wanted), 16 * i);
    out.crs |= bits(_mm_cmpeq_epi8(bytes, cr), 16 * i);
    out.lfs |= bits(_mm_cmpeq_epi8(bytes, lf), 16 * i);
    out.columns |= bits(_mm_cmpeq_epi8(bytes, in_column), 16 * i);
  }
  return out;
}
#endif

// The bits of the 64 bytes from `at`, in registers of 16 bytes where there
// are any.
inline LineBits LineBitsOf64(const char* at, const RepeatedByte& watch,
                             const RepeatedByte& column) {
#ifdef QUARL_SSE2
  return LineBitsOf64Sse2(at, watch, column);
#else
  return LineBitsOf64Plain(at, watch.byte(), column.byte());
#endif
}

// The same in registers of 32 bytes, for callers compiled with
// QUARL_TARGET_AVX2 that run only where ProcessorHasAvx2(); elsewhere it is
// LineBitsOf64.
#ifdef QUARL_SIMD_AVX2
// The bits of two registers of 32 bytes that compared equal.
[[gnu::target("avx2")]] inline uint64_t EqualBits(__m256i low_equal, __m256i high_equal) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(low_equal)) |
         uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high_equal))} << 32;
}
[[gnu::target("avx2")]] inline LineBits LineBitsOf64Avx2(const char* at, const RepeatedByte& watch,
                                                         const RepeatedByte& column) {
  const __m256i limit = _mm256_set1_epi8(31);
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i wanted = _mm256_set1_epi8(watch.byte());
  const __m256i in_column = _mm256_set1_epi8(column.byte());
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
  return {EqualBits(_mm256_cmpeq_epi8(_mm256_min_epu8(low, limit), low),
                    _mm256_cmpeq_epi8(_mm256_min_epu8(high, limit), high)),
          EqualBits(_mm256_cmpeq_epi8(low, wanted), _mm256_cmpeq_epi8(high, wanted)),
          EqualBits(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(high, cr)),
          EqualBits(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(high, lf)),
          EqualBits(_mm256_cmpeq_epi8(low, in_column), _mm256_cmpeq_epi8(high, in_column))};
}
#else
inline LineBits LineBitsOf64Avx2(const char* at, const RepeatedByte& watch,
                                 const RepeatedByte& column) {
  return LineBitsOf64(at, watch, column);
}
#endif

// The controls and the watch bytes alone.
struct ByteBits {
  uint64_t controls;
  uint64_t matches;
};

inline ByteBits BitsOf64Plain(const char* at, char byte) {
  const LineBits bits = LineBitsOf64Plain(at, byte, byte);
  return {bits.controls, bits.watches};
}

inline ByteBits BitsOf64(const char* at, const RepeatedByte& byte) {
  const LineBits bits = LineBitsOf64(at, byte, byte);
  return {bits.controls, bits.watches};
}

// Of 64 bytes, bit i of `ends` is set when byte i is a CR, a LF or a Ctrl-Z,
// the bytes that may end a line, and of `zeros` when it is a zero byte. The
// line rules take them apart from the other bytes below 32, which are data,
// so that lines full of those, or long runs of zero bytes, cost no more
// than one look at each 64 bytes.
struct RuleBits {
  uint64_t ends;
  uint64_t zeros;
};

inline RuleBits RuleBitsOf64Plain(const char* at) {
  RuleBits bits{0, 0};
  for (int i = 0; i < 64; ++i) {
    const char c = at[i];
    bits.ends |= uint64_t{c == '\r' || c == '\n' || c == '\x1a'} << i;
    bits.zeros |= uint64_t{c == '\0'} << i;
  }
  return bits;
}

#ifdef QUARL_SSE2
inline RuleBits RuleBitsOf64Sse2(const char* at) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i ctrl_z = _mm_set1_epi8('\x1a');
  const __m128i zero = _mm_setzero_si128();
  RuleBits bits{0, 0};
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
    const __m128i ends =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_cmpeq_epi8(bytes, ctrl_z));
    bits.ends |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(ends))} << (16 * i);
    bits.zeros |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)))}
                  << (16 * i);
  }
  return bits;
}
#endif

inline RuleBits RuleBitsOf64(const char* at) {
#ifdef QUARL_SSE2
  return RuleBitsOf64Sse2(at);
#else
  return RuleBitsOf64Plain(at);
#endif
}

// ---------------------------------------------------------------------------
// Text search

// Bit i set when a[i] is x and b[i] is y, for the 16 places i from 0.
inline uint32_t PairsOf16(const char* a, const RepeatedByte& x, const char* b,
                          const RepeatedByte& y) {
#ifdef QUARL_SSE2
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
#ifdef QUARL_SSE2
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
#ifdef QUARL_SSE2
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
#ifdef QUARL_SSE2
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
#ifdef QUARL_SSE2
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
#ifdef QUARL_SSE2
  sse2::CopyShort(to, from, size);
#else
  plain::CopyShort(to, from, size);
#endif
}

}  // namespace quarl::simd
