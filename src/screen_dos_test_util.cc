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
//       without the cursor.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "console.h"
#include "console_win32.h"
#include "disk.h"
#include "glyphs_dos.h"
#include "run.h"
#include "system.h"

namespace {

constexpr int kRows = 25, kColumns = 80;

// A screen whose cells hold code page 437 bytes, drawn as the DOS console
// draws its frames.
class Cells : public quarl::Terminal, public quarl::ConsoleCalls {
 public:
  Cells() : cells_(kRows, std::string(kColumns, ' ')) {}
  void Write(std::string_view bytes) override { quarl::DrawFrameOnConsole(bytes, *this); }
  void Size(int* rows, int* columns) override {
    *rows = kRows;
    *columns = kColumns;
  }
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
        cells_[row_ - 1][column_ - 1] = static_cast<char>(quarl::Cp437ByteOf(unit));
      }
      ++column_;
    }
  }
  std::string Shown() const {
    std::string text;
    for (int row = 0; row < 24; ++row) text += quarl::RowGlyphs(cells_[row]) + "\n";
    const int column = column_ > kColumns ? kColumns : column_;
    return text + "cursor " + std::to_string(row_) + "," + std::to_string(column) + "\n";
  }

 private:
  std::vector<std::string> cells_;
  int row_ = 1;
  int column_ = 1;
};

class NoClock : public quarl::Clock {
 public:
  int64_t NowMillis() override { return now_ += 1000; }  // every frame is drawn

 private:
  int64_t now_ = 0;
};

int Run(const std::vector<std::string>& args) {
  Cells screen;
  NoClock clock;
  std::unique_ptr<quarl::Console> console = quarl::Console::ForTerminal(screen, clock);
  quarl::RunEnvironment env{quarl::PosixFileSystem(), *console, quarl::TodaysReportDate(), [] {}};
  quarl::StandardOutputSink out;
  env.output_stream = &out;
  const int status = quarl::RunProgram(args, env);
  std::cout << screen.Shown();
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
    text += quarl::RowGlyphs(cells) + "\n";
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
  std::cerr << "usage: quarl_screen_model run [ARGUMENT...] | dump SCREEN.BIN | rows SCREEN.BIN\n";
  return 2;
}
