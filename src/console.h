// The console: a model of the 25 x 80 text screen, drawn onto a terminal or
// written as a plain byte stream when standard output is redirected, and the
// lines the run shows on it, the usage screen and the trailer among them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io.h"
#include "text.h"

namespace quarl {

// The screen: rows 1 to 24 are the text area that clearing blanks and that
// scrolls; row 25 is never touched. The cursor column runs to 81, the state
// right after a byte went into column 80.
class Screen {
 public:
  static constexpr int kRows = 24;
  static constexpr int kColumns = 80;
  Screen();
  void Clear();
  void PlaceCursor(int row, int column);
  void Put(unsigned char byte);
  void Write(std::string_view bytes);  // Put for each byte, a row at a time
  // Write for bytes that fit in the rest of the cursor's row.
  void WriteInRow(std::string_view bytes);
  void EndLine();
  int row() const { return row_; }
  int column() const { return column_; }
  unsigned char At(int row, int column) const { return cells_[row - 1][column - 1]; }
  std::string RowText(int row) const;  // the row's 80 bytes

 private:
  void NextRow();
  unsigned char cells_[kRows][kColumns];
  int row_ = 1;
  int column_ = 1;
};

// Standard output when it is a terminal.
class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual void Write(std::string_view bytes) = 0;
  virtual void Size(int* rows, int* columns) = 0;
};

// A monotonic clock in milliseconds, for the redraw rate.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowMillis() = 0;
};

class Console : public PrintTarget {
 public:
  // Redirected output: every console line, and every ProgressLine, is a line
  // of the stream with CR LF; nothing moves a cursor.
  static std::unique_ptr<Console> ForStream(ByteSink& out);
  // A terminal: the screen model is kept and drawn, at a bounded rate.
  static std::unique_ptr<Console> ForTerminal(Terminal& terminal, Clock& clock);

  int width() const override { return Screen::kColumns; }
  virtual void ClearScreen() = 0;
  virtual void PlaceCursor(int row, int column) = 0;
  // Redraws the ProgressLine at row 10, column 25 with the line number n.
  virtual void ShowProgress(int64_t n) = 0;
  // ShowProgress for each of the `count` numbers from `first` on, in turn.
  virtual void ShowProgressRun(int64_t first, int64_t count) {
    for (int64_t i = 0; i < count; ++i) ShowProgress(first + i);
  }
  // Brings the output up to date: the last frame drawn, the stream flushed.
  virtual void Finish() = 0;
};

void ShowBanner(Console& console);
void ShowRunInfo(Console& console, std::string_view bbs_name, std::string_view log_path,
                 std::string_view bulletin_base);
void ShowAllAreas(Console& console);
void ShowAreaLine(Console& console, std::string_view entry);

// The text shown after an error number on the error line.
std::string_view ErrorText(int number);
// The 21 lines of the usage screen with its error line, then the trailer.
void ShowUsage(Console& console, int number, std::string_view error_text);
// The usage screen without its error line, then the trailer: what was asked for.
void ShowHelp(Console& console);
// The closing rule and the credit line, which ends with the maker's contact.
void ShowTrailer(Console& console);
inline constexpr std::string_view kCreditContact = "<quillbrook@brackenholmsby.example>";

}  // namespace quarl
