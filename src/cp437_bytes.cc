#include "cp437_bytes.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "terminal_draw.h"
#include "utf16.h"

namespace quarl {

namespace {

struct Entry {
  wchar_t unit;
  unsigned char byte;
};

// Every byte's glyph as one unit, in the order of the units.
std::array<Entry, 256> MakeTable() {
  std::array<Entry, 256> table{};
  for (int b = 0; b < 256; ++b) {
    std::wstring units;
    Utf8ToUtf16(Cp437Glyph(static_cast<unsigned char>(b)), &units);
    table[static_cast<size_t>(b)] = {units.empty() ? L'?' : units[0],
                                     static_cast<unsigned char>(b)};
  }
  // The zero byte and the blank share a glyph: the blank is the one shown.
  std::stable_sort(table.begin(), table.end(), [](const Entry& a, const Entry& b) {
    return a.unit != b.unit ? a.unit < b.unit : a.byte > b.byte;
  });
  return table;
}

}  // namespace

unsigned char Cp437ByteOf(wchar_t unit) {
  static const std::array<Entry, 256> table = MakeTable();
  const auto it = std::lower_bound(table.begin(), table.end(), unit,
                                   [](const Entry& e, wchar_t u) { return e.unit < u; });
  return it != table.end() && it->unit == unit ? it->byte : '?';
}

std::string RowGlyphs(std::string_view cells) {
  std::string text;
  for (char c : cells) text += Cp437Glyph(static_cast<unsigned char>(c));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace quarl
