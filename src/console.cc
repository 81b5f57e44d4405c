#include "console.h"

namespace quarl {
// Placeholder: the console is being written.
Screen::Screen() { Clear(); }
void Screen::Clear() {
  for (auto& r : cells_)
    for (auto& c : r) c = ' ';
  row_ = column_ = 1;
}
void Screen::PlaceCursor(int row, int column) { row_ = row; column_ = column; }
void Screen::Put(unsigned char) {}
void Screen::EndLine() {}
void Screen::NextRow() {}
std::string Screen::RowText(int row) const {
  return std::string(reinterpret_cast<const char*>(cells_[row - 1]), kColumns);
}
std::unique_ptr<Console> Console::ForStream(ByteSink&) { return nullptr; }
std::unique_ptr<Console> Console::ForTerminal(Terminal&, Clock&) { return nullptr; }
void ShowBanner(Console&) {}
void ShowRunInfo(Console&, std::string_view, std::string_view, std::string_view) {}
void ShowAllAreas(Console&) {}
void ShowAreaLine(Console&, std::string_view) {}
std::string_view ErrorText(int) { return {}; }
void ShowUsage(Console&, int, std::string_view) {}
void ShowTrailer(Console&) {}
}  // namespace quarl
