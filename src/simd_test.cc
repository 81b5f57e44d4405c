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
  const ByteBits wide = BitsOf64Avx2(bytes.data(), wanted);
  EXPECT_EQ(wide.controls, controls);
  EXPECT_EQ(wide.matches, matches);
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

}  // namespace
}  // namespace quarl::simd
