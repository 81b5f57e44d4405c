// Text at the edge of Windows: the system takes names and console text as
// UTF-16, the program keeps bytes. Pure conversions, tested on every build;
// a std::wstring here holds UTF-16 code units, whatever the width of wchar_t.
#pragma once

#include <string>
#include <string_view>

namespace quarl {

// The UTF-16 units of UTF-8 bytes. False, with `out` in any state, when the
// bytes are not UTF-8 (a stray continuation, an overlong or cut sequence, a
// surrogate or a value past U+10FFFF).
bool Utf8ToUtf16(std::string_view bytes, std::wstring* out);

// The UTF-8 bytes of UTF-16 units; a surrogate without its pair becomes
// U+FFFD.
std::string Utf16ToUtf8(std::wstring_view units);

}  // namespace quarl
