// A console without terminal sequences is driven by its own calls; the real
// one cannot be watched from a test (nor under Wine), so a recording one
// stands in for it.
#include "console_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen.h"
#include "terminal_draw.h"
#include "utf16.h"

namespace quarl {
namespace {

class RecordedCalls : public ConsoleCalls {
 public:
  void Clear() override { calls.push_back("clear"); }
  void MoveTo(int row, int column) override {
    calls.push_back("move " + std::to_string(row) + "," + std::to_string(column));
  }
  void Text(std::wstring_view units) override { calls.push_back("text " + Utf16ToUtf8(units)); }
  std::vector<std::string> calls;
};

TEST(WindowsConsoleTest, FramesBecomeTheConsolesCalls) {
  struct Case {
    std::string frame;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"\x1b[H\x1b[2J", {"move 1,1", "clear"}},
      {"\x1b[10;25HLine 7", {"move 10,25", "text Line 7"}},
      {"A\x1b[2;1H\xE2\x95\x94", {"text A", "move 2,1", "text \xE2\x95\x94"}},
      // Not from a frame: drawn as nothing.
      {"\x1b[5mX\x1b[1;2;3H", {"text X"}},
      {"\x1b[", {}},
      {"\xC3", {}},
  };
  for (const Case& c : cases) {
    RecordedCalls recorded;
    DrawFrameOnConsole(c.frame, recorded);
    EXPECT_EQ(recorded.calls, c.calls) << testing::PrintToString(c.frame);
  }
}

// The painter's own frames, drawn through the calls, put every glyph where
// the model has its byte: a console of the tests' own, 24 x 80 cells.
class CellConsole : public ConsoleCalls, public Terminal {
 public:
  void Write(std::string_view bytes) override { DrawFrameOnConsole(bytes, *this); }
  void Size(int* rows, int* columns) override { *rows = 24, *columns = 80; }
  void Clear() override {
    for (auto& row : cells) row.assign(80, L' ');
    row_ = column_ = 1;
  }
  void MoveTo(int row, int column) override { row_ = row, column_ = column; }
  void Text(std::wstring_view units) override {
    for (wchar_t unit : units) {
      if (row_ <= 24 && column_ <= 80) cells[row_ - 1][column_ - 1] = unit;
      ++column_;
    }
  }
  std::vector<std::wstring> cells = std::vector<std::wstring>(24, std::wstring(80, L'?'));
  int row_ = 0, column_ = 0;
};

TEST(WindowsConsoleTest, ThePaintersFramesLandInTheirCells) {
  Screen screen;
  CellConsole console;
  FramePainter painter(console);
  painter.Clear();
  screen.PlaceCursor(3, 78);
  screen.Write("AB\xC9\x1b");  // wraps onto row 4
  painter.Draw(screen);
  EXPECT_EQ(console.cells[2][77], L'A');
  EXPECT_EQ(console.cells[2][78], L'B');
  EXPECT_EQ(console.cells[2][79], wchar_t(0x2554));  // CP437 201, a box corner
  EXPECT_EQ(console.cells[3][0], wchar_t(0x2190));   // 27 shows as its arrow, not an escape
  EXPECT_EQ(console.cells[0][0], L' ');
  EXPECT_EQ(console.row_, 4);
  EXPECT_EQ(console.column_, 2);
}

}  // namespace
}  // namespace quarl
