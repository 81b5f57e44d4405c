/*
 * Turns the screen model's bytes into UTF-8 and sends a terminal only the cells that changed. A
 * glyph table made at compile time gives each byte its encoded form. Drawing compares the visible
 * rows with a record of what was last sent, gathers the differing stretches and the cursor moves
 * in one buffer, and writes that buffer once. The record, the terminal's size and the cursor
 * position carry over from frame to frame, so other output to the same terminal would make them
 * wrong.
 */
#include "terminal_draw.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "utf8.h"

namespace quarl {

namespace {

// Code page 437 as the screen shows it, control bytes included.
constexpr char16_t kCp437[256] = {
    // 0x00: the zero byte is shown as a blank cell
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 0x20 to 0x7E: ASCII
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  //
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  //
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  //
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  //
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  //
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  //
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    // 0xB0: shades and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // 0xE0: Greek and mathematics
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// The bytes have no terminating zero; only the first `size` of them count. Byte 0xB0, for one,
// maps to U+2591 and takes three: E2 96 91.
struct Glyph {
  char bytes[kLongestUtf8];
  unsigned char size;
};

constexpr std::array<Glyph, 256> MakeGlyphs() {
  std::array<Glyph, 256> glyphs{};
  for (int i = 0; i < 256; ++i) {
    glyphs[i].size = static_cast<unsigned char>(EncodeUtf8(kCp437[i], glyphs[i].bytes));
  }
  return glyphs;
}

constexpr std::array<Glyph, 256> kGlyphs = MakeGlyphs();

}  // namespace

// The view points into the static table, so it stays valid after the call.
std::string_view Cp437Glyph(unsigned char byte) {
  const Glyph& glyph = kGlyphs[byte];
  return {glyph.bytes, glyph.size};
}

FramePainter::FramePainter(Terminal& terminal) : terminal_(terminal) {
  std::memset(shown_, ' ', sizeof shown_);
  // Three bytes is the longest any table entry takes in UTF-8. The rest leaves room for the cursor
  // moves, at most one per row and one at the end.
  frame_.reserve(Screen::kRows * Screen::kColumns * 3 + 256);
}

void FramePainter::Clear() {
  // Taking the size here lets the next Draw find it unchanged and send only what differs from
  // blank, not whole rows.
  terminal_.Size(&rows_, &columns_);
  // Erasing does not move the cursor, so the homing sequence is what makes the position recorded
  // below true.
  terminal_.Write("\x1b[H\x1b[2J");
  std::memset(shown_, ' ', sizeof shown_);
  known_ = true;
  cursor_row_ = 1;
  cursor_column_ = 1;
}

// Only appends to the frame; the position recorded here becomes true when Draw writes it. Rows and
// columns count from 1.
void FramePainter::MoveTo(int row, int column) {
  char number[16];
  frame_.append("\x1b[");
  frame_.append(number, std::to_chars(number, number + sizeof number, row).ptr);
  frame_.push_back(';');
  frame_.append(number, std::to_chars(number, number + sizeof number, column).ptr);
  frame_.push_back('H');
  cursor_row_ = row;
  cursor_column_ = column;
}

void FramePainter::Draw(const Screen& screen) {
  int rows = 0;
  int columns = 0;
  terminal_.Size(&rows, &columns);
  if (rows != rows_ || columns != columns_) {
    // What a resized terminal keeps of the old frame is its own affair.
    known_ = false;
    rows_ = rows;
    columns_ = columns;
  }
  const int visible_rows = std::clamp(rows, 0, Screen::kRows);
  const int visible_columns = std::clamp(columns, 0, Screen::kColumns);
  frame_.clear();
  for (int row = 1; row <= visible_rows; ++row) {
    unsigned char* shown = shown_[row - 1];
    // These count from 0, the model from 1. If only columns 26 and 30 differ, first becomes 25 and
    // last 29, and the unchanged cells between are sent too, so one move serves the row.
    int first = 0;
    int last = visible_columns - 1;
    if (known_) {
      while (first <= last && shown[first] == screen.At(row, first + 1)) ++first;
      while (last >= first && shown[last] == screen.At(row, last + 1)) --last;
    }
    if (first > last) continue;
    if (row != cursor_row_ || first + 1 != cursor_column_) MoveTo(row, first + 1);
    for (int c = first; c <= last; ++c) {
      unsigned char byte = screen.At(row, c + 1);
      frame_.append(Cp437Glyph(byte));
      // Cells beyond the clip keep their old record, which does no harm: a change of size makes
      // the next frame send every visible cell.
      shown[c] = byte;
    }
    // After the terminal's last column it may be waiting to wrap; the next
    // placement settles that, so the position is then taken as unknown.
    if (last + 2 <= columns) {
      cursor_column_ = last + 2;
    } else {
      // No row is numbered 0, so the next comparison fails and forces a move.
      cursor_row_ = 0;
    }
  }
  known_ = true;
  if (visible_rows > 0 && visible_columns > 0) {
    // Column 81 lies beyond an 80-column terminal: the cursor waits at the
    // row's end, as it does on a screen of that width.
    const int row = std::min(screen.row(), visible_rows);
    // Limited by the terminal's real width, not the clipped one: column 81 stays 81 on 100 columns
    // and becomes 80 on 80.
    const int column = std::min(screen.column(), std::max(columns, 1));
    if (row != cursor_row_ || column != cursor_column_) MoveTo(row, column);
  }
  // The records already count this frame as shown, so dropping it would leave them ahead of the
  // terminal.
  if (!frame_.empty()) terminal_.Write(frame_);
}

}  // namespace quarl
