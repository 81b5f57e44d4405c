// The console: what the run shows, written as a plain byte stream when
// standard output is redirected, or kept on the screen model and drawn onto
// the terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "byte_io.h"
#include "screen.h"
#include "text.h"

namespace quarl {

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

}  // namespace quarl
