// The code page 437 byte of a glyph that the terminal drawing sends (the
// reverse of Cp437Glyph), for a screen whose cells hold the bytes
// themselves, as a DOS screen's do. Pure, so that it is tested anywhere.
#pragma once

#include <string_view>

namespace quarl {

// The byte whose glyph is this UTF-16 unit; a blank for U+0020 (the zero
// byte shows so too); '?' for a unit that no byte shows.
unsigned char Cp437ByteOf(wchar_t unit);

// What a row of such cells shows, in UTF-8, blanks at its end dropped.
std::string RowGlyphs(std::string_view cells);

}  // namespace quarl
