/*
 * Keeps a text screen in a byte array and moves a 1-based cursor through it. Put and Write wrap
 * only when another byte follows a full row, so filling column 80 of the last row does not scroll
 * yet. NextRow serves both wraps and line ends, scrolling at the bottom.
 */
#include "screen.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "error.h"
#include "simd.h"

namespace quarl {

void Screen::CheckPlace(int row, int column) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) throw Error(err::kIllegalCall);
}

Screen::Screen() { Clear(); }

void Screen::Clear() {
  std::memset(cells_, ' ', sizeof cells_);
  row_ = 1;
  column_ = 1;
}

void Screen::PlaceCursor(int row, int column) {
  CheckPlace(row, column);
  row_ = row;
  column_ = column;
}

void Screen::Put(unsigned char byte) {
  // Column 81 means the last byte filled the row; the wrap waits for the next one.
  if (column_ > kColumns) NextRow();
  cells_[row_ - 1][column_ - 1] = byte;
  ++column_;
}

void Screen::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (column_ > kColumns) NextRow();
    const size_t room = static_cast<size_t>(kColumns - column_ + 1);
    const size_t count = std::min(room, bytes.size());
    std::memcpy(&cells_[row_ - 1][column_ - 1], bytes.data(), count);
    column_ += static_cast<int>(count);
    bytes.remove_prefix(count);
  }
}

// Nothing is checked here: from column 78 at most 3 bytes fit, and from 81 none.
void Screen::WriteInRow(std::string_view bytes) {
  simd::CopyShort(reinterpret_cast<char*>(&cells_[row_ - 1][column_ - 1]), bytes.data(),
                  bytes.size());
  column_ += static_cast<int>(bytes.size());
}

void Screen::EndLine() { NextRow(); }

void Screen::NextRow() {
  column_ = 1;
  if (row_ < kRows) {
    ++row_;
    return;
  }
  // The top row is lost and row_ stays at 24. Source and target overlap, which memmove allows and
  // memcpy does not.
  std::memmove(cells_[0], cells_[1], sizeof cells_ - sizeof cells_[0]);
  std::memset(cells_[kRows - 1], ' ', sizeof cells_[0]);
}

std::string Screen::RowText(int row) const {
  return std::string(reinterpret_cast<const char*>(cells_[row - 1]), kColumns);
}

}  // namespace quarl
