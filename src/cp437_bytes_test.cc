#include "cp437_bytes.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal_draw.h"
#include "utf16.h"

namespace quarl {
namespace {

// The glyphs of the screen, as a DOS screen holds them: the letters as
// themselves, the control bytes' pictures, the box lines, the house at 127
// and the blank at 255.
TEST(DosGlyphsTest, EachGlyphGivesTheByteThatShowsIt) {
  struct Case {
    wchar_t unit;
    unsigned char byte;
  };
  const Case kCases[] = {
      {L'A', 'A'},    {L'~', '~'},    {0x263A, 0x01}, {0x2190, 0x1B}, {0x25BC, 0x1F},
      {0x2302, 0x7F}, {0x00C7, 0x80}, {0x2554, 0xC9}, {0x2550, 0xCD}, {0x2588, 0xDB},
      {0x03B1, 0xE0}, {0x00A0, 0xFF}, {L' ', ' '},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Cp437ByteOf(c.unit), c.byte) << std::hex << static_cast<int>(c.unit);
  }
}

// Every byte but the zero byte, whose glyph is the blank's, comes back from
// its glyph; a unit that no byte shows is a question mark.
TEST(DosGlyphsTest, EveryByteComesBackFromItsGlyph) {
  for (int b = 1; b < 256; ++b) {
    std::wstring units;
    ASSERT_TRUE(Utf8ToUtf16(Cp437Glyph(static_cast<unsigned char>(b)), &units));
    ASSERT_EQ(units.size(), 1u) << b;
    EXPECT_EQ(Cp437ByteOf(units[0]), b) << b;
  }
  EXPECT_EQ(Cp437ByteOf(0x4E00), '?');
  EXPECT_EQ(Cp437ByteOf(0x0000), '?');
}

TEST(DosGlyphsTest, RowShowsItsCellsWithoutTheBlanksAtItsEnd) {
  EXPECT_EQ(RowGlyphs(std::string("A\x01 B\xC9   ", 8)), "A\u263A B\u2554");
  EXPECT_EQ(RowGlyphs(std::string(80, ' ')), "");
  EXPECT_EQ(RowGlyphs(std::string("\0X", 2)), " X");
}

}  // namespace
}  // namespace quarl
