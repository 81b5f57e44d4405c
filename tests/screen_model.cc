// For the DOS tests: what a screen shows, as 24 rows of glyphs in UTF-8
// (blanks at the end of a row dropped) and a line "cursor ROW,COLUMN", from
// one of two sources, so that the two can be compared byte for byte:
//
//   quarl_screen_model run [ARGUMENT...]  runs the program here, in the
//       current directory, on a screen of 25 x 80 cells as the console of
//       DOS is one: standard input, output and error all on it;
//   quarl_screen_model dump SCREEN.BIN    what a DOS screen held: its 25 x
//       80 cells (a byte and an attribute each) and the cursor's row and
//       column from 0, as tests/dos/scrdump.asm writes them;
//   quarl_screen_model rows SCREEN.BIN    all 25 rows of such a screen,
//       without the cursor;
//   quarl_screen_model help               the help as QUARL.EXE writes it.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "console_calls.h"
#include "cp437_bytes.h"
#include "posix/the_system.h"
#include "program.h"
#include "report.h"
#include "system.h"

namespace {

using namespace quarl;

constexpr int kRows = 25, kColumns = 80;

// A screen whose cells hold code page 437 bytes, drawn as the DOS console
// draws its frames.
class Cells : public ConsoleCalls {
 public:
  Cells() : cells_(kRows, std::string(kColumns, ' ')) {}
  void Clear() override {
    for (int row = 0; row < 24; ++row) cells_[row].assign(kColumns, ' ');
    row_ = column_ = 1;
  }
  void MoveTo(int row, int column) override {
    row_ = row;
    column_ = column;
  }
  void Text(std::wstring_view units) override {
    for (wchar_t unit : units) {
      if (row_ >= 1 && row_ <= kRows && column_ >= 1 && column_ <= kColumns) {
        cells_[row_ - 1][column_ - 1] = static_cast<char>(Cp437ByteOf(unit));
      }
      ++column_;
    }
  }
  std::string Shown() const {
    std::string text;
    for (int row = 0; row < 24; ++row) text += RowGlyphs(cells_[row]) + "\n";
    const int column = column_ > kColumns ? kColumns : column_;
    return text + "cursor " + std::to_string(row_) + "," + std::to_string(column) + "\n";
  }

 private:
  std::vector<std::string> cells_;
  int row_ = 1;
  int column_ = 1;
};

// The system here, but with standard input, output and error on one screen
// of cells, as on DOS, and a clock that lets every frame be drawn.
class OneScreen final : public System {
 public:
  explicit OneScreen(System& here) : here_(here) {}
  FileSystem& Disk() override { return here_.Disk(); }
  bool InputIsTerminal() override { return true; }
  bool OutputIsTerminal() override { return true; }
  bool ErrorIsTerminal() override { return true; }
  void WriteOutput(std::string_view bytes) override { here_.WriteOutput(bytes); }
  void WriteError(std::string_view bytes) override { here_.WriteError(bytes); }
  int WriteOutputWhole(std::string_view bytes) override { return here_.WriteOutputWhole(bytes); }
  int AppendToFile(const std::string& name, std::string_view bytes) override {
    return here_.AppendToFile(name, bytes);
  }
  void WriteTerminal(std::string_view frame) override { DrawFrameOnConsole(frame, cells); }
  bool TerminalSize(int* rows, int* columns) override {
    *rows = kRows;
    *columns = kColumns;
    return true;
  }
  void WaitForKey() override {}
  int64_t NowMillis() override { return now_ += 1000; }
  std::chrono::year_month_day Today() override { return here_.Today(); }
  std::string LocalTime() override { return here_.LocalTime(); }
  void InstallSignalHandlers() override {}
  std::string Message(int code) override { return here_.Message(code); }

  Cells cells;

 private:
  System& here_;
  int64_t now_ = 0;
};

int Run(const std::vector<std::string>& args) {
  OneScreen screen(posix::TheSystem());
  const int status = RunOnSystem(screen, args);
  std::cout << screen.cells.Shown();
  return status;
}

int Dump(const char* file, bool all_rows) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < kRows * kColumns * 2 + 2) return 1;
  std::string text;
  for (int row = 0; row < (all_rows ? kRows : 24); ++row) {
    std::string cells;
    for (int column = 0; column < kColumns; ++column) cells += bytes[(row * kColumns + column) * 2];
    text += RowGlyphs(cells) + "\n";
  }
  if (all_rows) {
    std::cout << text;
    return 0;
  }
  const int row = static_cast<unsigned char>(bytes[kRows * kColumns * 2]) + 1;
  const int column = static_cast<unsigned char>(bytes[kRows * kColumns * 2 + 1]) + 1;
  std::cout << text << "cursor " << row << "," << column << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && (args[0] == "dump" || args[0] == "rows")) {
    return Dump(argv[2], args[0] == "rows");
  }
  if (!args.empty() && args[0] == "run") return Run({args.begin() + 1, args.end()});
  if (args.size() == 1 && args[0] == "help") {
    std::cout << HelpText(true);
    return 0;
  }
  std::cerr << "usage: quarl_screen_model run [ARGUMENT...] | dump SCREEN.BIN | rows SCREEN.BIN"
               " | help\n";
  return 2;
}
