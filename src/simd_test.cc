#include "simd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace quarl::simd {
namespace {

// 64 bytes with the wanted byte "[" at 3 and 40, controls at 0, 5, 63 and a
// byte of 255 at 20, which is not below 32 however it is compared.
std::string Sample() {
  std::string bytes(64 + 64, 'a');
  bytes[0] = '\r';
  bytes[5] = '\0';
  bytes[63] = '\x1f';
  bytes[3] = bytes[40] = '[';
  bytes[20] = '\xff';
  bytes[64] = '\n';  // beyond the 64: looked at by none
  return bytes;
}

TEST(Simd, EveryVersionMarksTheControlsAndTheWantedByte) {
  const std::string bytes = Sample();
  const RepeatedByte wanted('[');
  const uint64_t controls = uint64_t{1} | uint64_t{1} << 5 | uint64_t{1} << 63;
  const uint64_t matches = uint64_t{1} << 3 | uint64_t{1} << 40;
  const ByteBits plain = BitsOf64Plain(bytes.data(), '[');
  EXPECT_EQ(plain.controls, controls);
  EXPECT_EQ(plain.matches, matches);
  const ByteBits chosen = BitsOf64(bytes.data(), wanted);
  EXPECT_EQ(chosen.controls, controls);
  EXPECT_EQ(chosen.matches, matches);
  if (!ProcessorHasAvx2()) GTEST_SKIP() << "no AVX2 here";
  const LineBits wide = LineBitsOf64Avx2(bytes.data(), wanted, wanted);
  EXPECT_EQ(wide.controls, controls);
  EXPECT_EQ(wide.watches, matches);
}

// What the skip over plain lines takes: controls, watch bytes, CRs, LFs and
// the column byte, each in its own mask, the same in every version.
TEST(Simd, EveryVersionMarksTheBytesOfTheSkip) {
  std::string bytes(64 + 64, 'a');
  bytes[0] = bytes[31] = '\r';
  bytes[1] = bytes[32] = '\n';
  bytes[5] = '\0';
  bytes[63] = '\r';
  bytes[3] = bytes[40] = '[';
  bytes[7] = bytes[47] = '*';
  bytes[20] = '\xff';
  bytes[64] = '\n';  // beyond the 64: looked at by none
  auto bit = [](int i) { return uint64_t{1} << i; };
  const LineBits expected{bit(0) | bit(1) | bit(5) | bit(31) | bit(32) | bit(63), bit(3) | bit(40),
                          bit(0) | bit(31) | bit(63), bit(1) | bit(32), bit(7) | bit(47)};
  auto expect = [&](const LineBits& got, const char* version) {
    EXPECT_EQ(got.controls, expected.controls) << version;
    EXPECT_EQ(got.watches, expected.watches) << version;
    EXPECT_EQ(got.crs, expected.crs) << version;
    EXPECT_EQ(got.lfs, expected.lfs) << version;
    EXPECT_EQ(got.columns, expected.columns) << version;
  };
  const RepeatedByte watch('['), column('*');
  expect(LineBitsOf64Plain(bytes.data(), '[', '*'), "plain");
  expect(LineBitsOf64(bytes.data(), watch, column), "chosen");
  if (!ProcessorHasAvx2()) GTEST_SKIP() << "no AVX2 here";
  expect(LineBitsOf64Avx2(bytes.data(), watch, column), "AVX2");
}

TEST(Simd, EveryVersionMarksTheLineEndsAndTheZeroBytes) {
  // CR at 0, zero at 5, LF at 17, Ctrl-Z at 40, a zero at 63; the other
  // control bytes and 255 are neither.
  std::string bytes(64 + 64, 'a');
  bytes[0] = '\r';
  bytes[5] = bytes[63] = '\0';
  bytes[17] = '\n';
  bytes[40] = '\x1a';
  bytes[9] = '\x1f';
  bytes[30] = '\x01';
  bytes[20] = '\xff';
  bytes[64] = '\n';  // beyond the 64: looked at by none
  const uint64_t ends = uint64_t{1} | uint64_t{1} << 17 | uint64_t{1} << 40;
  const uint64_t zeros = uint64_t{1} << 5 | uint64_t{1} << 63;
  const RuleBits plain = RuleBitsOf64Plain(bytes.data());
  EXPECT_EQ(plain.ends, ends);
  EXPECT_EQ(plain.zeros, zeros);
  const RuleBits chosen = RuleBitsOf64(bytes.data());
  EXPECT_EQ(chosen.ends, ends);
  EXPECT_EQ(chosen.zeros, zeros);
}

TEST(Simd, PairsAndTriplesMarkThePlacesWhereAllMatch) {
  // "a" at 1, 5 and 15; "b" at 1, 5, 10 and 15; "c" at 1 and 15.
  auto with = [](char fill, char byte, std::initializer_list<int> places) {
    std::string bytes(20, fill);
    for (int place : places) bytes[place] = byte;
    return bytes;
  };
  const std::string a = with('x', 'a', {1, 5, 15});
  const std::string b = with('y', 'b', {1, 5, 10, 15});
  const std::string c = with('z', 'c', {1, 15});
  const RepeatedByte x('a'), y('b'), z('c');
  EXPECT_EQ(PairsOf16(a.data(), x, b.data(), y), (1u << 1) | (1u << 5) | (1u << 15));
  EXPECT_EQ(TriplesOf16(a.data(), x, b.data(), y, c.data(), z), (1u << 1) | (1u << 15));
}

// ---------------------------------------------------------------------------
// The console

// The copies as written out by hand: the text again and again, one more
// added to the chosen byte each time.
std::string CopiesByHand(const std::string& text, size_t stride, size_t digit, int count) {
  std::string bytes(count * stride + kLineCopy, '\0');
  for (int i = 0; i < count; ++i) {
    bytes.replace(i * stride, kLineCopy, text, 0, kLineCopy);
    bytes[i * stride + digit] = static_cast<char>(text[digit] + i);
  }
  return bytes;
}

std::string CopiesBy(char* (*copies)(char*, const char*, size_t, size_t, int64_t),
                     const std::string& text, size_t stride, size_t digit, int count) {
  std::string bytes(count * stride + kLineCopy, '\0');
  char* const end = copies(bytes.data(), text.data(), stride, digit, count);
  EXPECT_EQ(end, bytes.data() + count * stride);
  return bytes;
}

TEST(NumberedCopiesTest, EveryVersionWritesTheTextWithTheCountAdded) {
  std::string text;
  for (size_t i = 0; i < 64; ++i) text += static_cast<char>('0' + i % 10);
  text[40] = '\xff';  // a byte that wraps round when one is added
  for (size_t stride : {size_t{30}, size_t{32}, size_t{47}, kLineCopy}) {
    for (size_t digit : {size_t{0}, size_t{15}, size_t{16}, size_t{28}, size_t{40}, size_t{47}}) {
      for (int count : {0, 1, 2, 9, 10}) {
        const std::string expected = CopiesByHand(text, stride, digit, count);
        EXPECT_EQ(CopiesBy(plain::NumberedCopies, text, stride, digit, count), expected)
            << stride << " " << digit << " " << count;
#ifdef QUARL_SSE2
        EXPECT_EQ(CopiesBy(sse2::NumberedCopies, text, stride, digit, count), expected)
            << stride << " " << digit << " " << count;
#endif
        EXPECT_EQ(CopiesBy(NumberedCopies, text, stride, digit, count), expected);
      }
    }
  }
}

TEST(CopyShortTest, EveryVersionCopiesTheBytesAndNoMore) {
  std::string from;
  for (size_t i = 0; i < 64; ++i) from += static_cast<char>('A' + i % 26);
  for (size_t size = 0; size <= 64; ++size) {
    const std::string expected = from.substr(0, size) + std::string(80 - size, '.');
    std::string to(80, '.');
    plain::CopyShort(to.data(), from.data(), size);
    EXPECT_EQ(to, expected) << size;
#ifdef QUARL_SSE2
    to.assign(80, '.');
    sse2::CopyShort(to.data(), from.data(), size);
    EXPECT_EQ(to, expected) << size;
#endif
    to.assign(80, '.');
    CopyShort(to.data(), from.data(), size);
    EXPECT_EQ(to, expected) << size;
  }
}

}  // namespace
}  // namespace quarl::simd
