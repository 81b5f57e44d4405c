/*
 * Checks the UTF-16 conversions in both directions on well-formed text, then each direction on the
 * malformed input it has to refuse or replace.
 */
#include "utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace quarl {
namespace {

TEST(WindowsTextTest, Utf8BecomesUtf16AndBack) {
  struct Case {
    std::string bytes;
    std::wstring units;
  };
  const Case cases[] = {
      {"", L""},
      {"C:\\BBS\\LOG", L"C:\\BBS\\LOG"},
      {"\xC3\xA9", {wchar_t(0x00E9)}},                           // e acute
      {"\xE2\x95\x94", {wchar_t(0x2554)}},                       // a box corner of CP437
      {"\xF0\x9F\x98\x80", {wchar_t(0xD83D), wchar_t(0xDE00)}},  // past the BMP: a pair
      {"\xEF\xBF\xBF", {wchar_t(0xFFFF)}},
  };
  for (const Case& c : cases) {
    std::wstring units;
    ASSERT_TRUE(Utf8ToUtf16(c.bytes, &units)) << c.bytes;
    EXPECT_EQ(units, c.units) << c.bytes;
    EXPECT_EQ(Utf16ToUtf8(c.units), c.bytes);
  }
}

TEST(WindowsTextTest, BytesThatAreNotUtf8AreRefused) {
  // In order: a stray continuation, a cut pair, '/' overlong in two and three bytes, surrogate
  // D800, 0x110000, a lead past F4, and a cut three-byte form.
  for (const char* bytes : {"\x80", "A\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                            "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE2\x95"}) {
    std::wstring units;
    EXPECT_FALSE(Utf8ToUtf16(bytes, &units)) << testing::PrintToString(std::string(bytes));
  }
}

TEST(WindowsTextTest, AnUnpairedSurrogateBecomesTheReplacementCharacter) {
  // The A must survive as a unit of its own. Its literal is split off because \xBDA would read A
  // as another hex digit.
  EXPECT_EQ(Utf16ToUtf8(std::wstring{wchar_t(0xD800), L'A'}),
            "\xEF\xBF\xBD"
            "A");
  EXPECT_EQ(Utf16ToUtf8(std::wstring{wchar_t(0xDC00)}), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quarl
