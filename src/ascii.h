// Upper case as DOS made it for names and the command line: a..z become A..Z
// and every other byte stays as it is, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace quarl {

inline char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

}  // namespace quarl
