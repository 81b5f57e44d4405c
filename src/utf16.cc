/*
 * Converts text between UTF-8 bytes and UTF-16 units in two independent passes. Decoding is strict
 * and stops at the first malformed sequence, while encoding carries on past units it cannot pair.
 */
#include "utf16.h"

#include <cstdint>

#include "utf8.h"

namespace quarl {

bool Utf8ToUtf16(std::string_view bytes, std::wstring* out) {
  out->clear();
  out->reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out->push_back(static_cast<wchar_t>(lead));
      ++i;
      continue;
    }
    int length;
    std::uint32_t value;
    std::uint32_t least;
    // C0 and C1 are left out, as they could only begin overlong forms. Longer ones are caught by
    // `least`: E0 80 AF gives 0x2F, below 0x800.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, value = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, value = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, value = lead & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    // The loop below reads length - 1 bytes past the lead without checking for the end.
    if (bytes.size() - i < static_cast<size_t>(length)) return false;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
      if ((next & 0xC0u) != 0x80u) return false;
      value = (value << 6) | (next & 0x3Fu);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    // For U+1F600 the remainder is 0xF600: its top ten bits, 0x3D, give D83D and its low ten,
    // 0x200, give DE00.
    if (value >= 0x10000) {
      value -= 0x10000;
      out->push_back(static_cast<wchar_t>(0xD800 + (value >> 10)));
      out->push_back(static_cast<wchar_t>(0xDC00 + (value & 0x3FFu)));
    } else {
      out->push_back(static_cast<wchar_t>(value));
    }
    i += static_cast<size_t>(length);
  }
  return true;
}

std::string Utf16ToUtf8(std::wstring_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    std::uint32_t value = static_cast<std::uint32_t>(units[i]) & 0xFFFFu;
    if (value >= 0xD800 && value <= 0xDBFF && i + 1 < units.size()) {
      const std::uint32_t low = static_cast<std::uint32_t>(units[i + 1]) & 0xFFFFu;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // A joined pair is at least 0x10000, so only a lone surrogate can still be in this range.
    if (value >= 0xD800 && value <= 0xDFFF) value = 0xFFFD;
    char bytes[kLongestUtf8];
    out.append(bytes, EncodeUtf8(value, bytes));
  }
  return out;
}

}  // namespace quarl
