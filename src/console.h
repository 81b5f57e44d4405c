// The console: what the run shows, written as a plain byte stream when
// standard output is redirected (console.cc), or kept on the screen model and
// drawn onto the terminal (terminal_console.cc).
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string_view>

#include "byte_io.h"
#include "print.h"
#include "screen.h"

namespace quarl {

class Console : public PrintTarget {
 public:
  // Redirected output: every console line, and every ProgressLine, is a line
  // of the stream with CR LF; nothing moves a cursor.
  static std::unique_ptr<Console> ForStream(ByteSink& out);
  // The same where nobody can read the stream (it goes to the null device):
  // the ProgressLines are only counted, and every other byte is written as
  // above.
  static std::unique_ptr<Console> ForDiscardedStream(ByteSink& out);
  // A terminal: the screen model is kept and drawn, at a bounded rate.
  static std::unique_ptr<Console> ForTerminal(Terminal& terminal, Clock& clock);
  // Shows nothing at all, for a quiet run.
  static std::unique_ptr<Console> Silent();

  int width() const override { return Screen::kColumns; }
  virtual void ClearScreen() = 0;
  virtual void PlaceCursor(int row, int column) = 0;
  // Redraws the ProgressLine at row 10, column 25 with the line number n.
  virtual void ShowProgress(int64_t n) = 0;
  // ShowProgress for each of the `count` numbers from `first` on, in turn:
  // the scan hands over the number of every line as it counts it. The
  // console may owe the lines for a while, as suits it; what it owes comes
  // before anything else it shows, and by Finish.
  void ShowProgressRun(int64_t first, int64_t count) {
    // Lines right after those owed, while there is room: only counted.
    if (first == owed_end_ && static_cast<uint64_t>(count) < owed_room_) {
      owed_end_ += count;
      owed_room_ -= static_cast<uint64_t>(count);
      return;
    }
    TakeProgressRun(first, count);
  }
  // Brings the output up to date: the last frame drawn, the stream flushed.
  virtual void Finish() = 0;
  // Whether the screen is drawn onto a terminal too small to show all of
  // its text area: its last rows or columns are not seen.
  virtual bool Clipped() { return false; }

 protected:
  // A run that ShowProgressRun does not only count.
  virtual void TakeProgressRun(int64_t first, int64_t count) {
    for (int64_t i = 0; i < count; ++i) ShowProgress(first + i);
  }
  // The lines owed end before owed_end_; a run from there of fewer than
  // owed_room_ lines joins them (owed_end_ + owed_room_ stays an int64_t).
  int64_t owed_end_ = 0;
  uint64_t owed_room_ = 0;

  // The end of the run of `count` > 0 numbers from `first` on, no further
  // than the largest number; and how many numbers there are from `end` up to it.
  static int64_t EndOfRun(int64_t first, int64_t count) {
    return first > INT64_MAX - count ? INT64_MAX : first + count;
  }
  static uint64_t NumbersFrom(int64_t end) {
    return static_cast<uint64_t>(INT64_MAX) - static_cast<uint64_t>(end);
  }
};

}  // namespace quarl
