#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace quarl {
namespace {

std::string Encoded(char32_t code) {
  char bytes[kLongestUtf8];
  return std::string(bytes, EncodeUtf8(code, bytes));
}

// Each length at its first and last character, and a few in between, by the
// bit patterns 0xxxxxxx, 110xxxxx 10xxxxxx, 1110xxxx 10xxxxxx 10xxxxxx and
// 11110xxx 10xxxxxx 10xxxxxx 10xxxxxx.
TEST(EncodeUtf8Test, EveryLengthAtItsEdges) {
  EXPECT_EQ(Encoded(0x00), std::string(1, '\0'));
  EXPECT_EQ(Encoded(0x41), "A");
  EXPECT_EQ(Encoded(0x7F), "\x7F");
  EXPECT_EQ(Encoded(0x80), "\xC2\x80");
  EXPECT_EQ(Encoded(0xE9), "\xC3\xA9");  // e with acute
  EXPECT_EQ(Encoded(0x7FF), "\xDF\xBF");
  EXPECT_EQ(Encoded(0x800), "\xE0\xA0\x80");
  EXPECT_EQ(Encoded(0x2302), "\xE2\x8C\x82");  // the house, code page 437's byte 127
  EXPECT_EQ(Encoded(0xFFFD), "\xEF\xBF\xBD");
  EXPECT_EQ(Encoded(0xFFFF), "\xEF\xBF\xBF");
  EXPECT_EQ(Encoded(0x10000), "\xF0\x90\x80\x80");
  EXPECT_EQ(Encoded(0x1F600), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Encoded(0x10FFFF), "\xF4\x8F\xBF\xBF");
}

// The glyph table of the terminal is made with it before the program runs.
constexpr bool MadeBeforeTheRun() {
  char bytes[kLongestUtf8] = {};
  return EncodeUtf8(0x2500, bytes) == 3 && bytes[0] == '\xE2' && bytes[1] == '\x94' &&
         bytes[2] == '\x80';
}
static_assert(MadeBeforeTheRun());

}  // namespace
}  // namespace quarl
