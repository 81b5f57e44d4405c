// The console on a terminal: the screen model, drawn at a bounded rate.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "console.h"
#include "progress_line.h"
#include "terminal_draw.h"

namespace quarl {

namespace {

// A terminal: the screen model takes every byte at once, and frames of it are
// drawn at a bounded rate, so that a scan of millions of lines costs the
// terminal a few frames a second rather than one ProgressLine per line.
class TerminalConsole final : public Console {
 public:
  TerminalConsole(Terminal& terminal, Clock& clock) : painter_(terminal), clock_(clock) {}

  void Put(std::string_view bytes) override {
    CatchUp();
    screen_.Write(bytes);
  }
  void EndLine() override {
    CatchUp();
    screen_.EndLine();
    DrawWhenDue();
  }
  int column() const override {
    const_cast<TerminalConsole*>(this)->CatchUp();
    return screen_.column() - 1;
  }

  void ClearScreen() override {
    CatchUp();
    screen_.Clear();
    painter_.Clear();
  }
  void PlaceCursor(int row, int column) override {
    CatchUp();
    screen_.PlaceCursor(row, column);
  }

  void ShowProgress(int64_t n) override {
    CatchUp();
    ProgressInModel(n);
    DrawWhenDue();
  }

  void Finish() override {
    CatchUp();
    Draw();
  }
  bool Clipped() override { return painter_.Clips(); }

 protected:
  // Each ProgressLine of the run overwrites the one before in the same place,
  // and nothing is drawn in between but frames that fall due: the model ends
  // as the last one leaves it, and a frame is looked for once. Until a look
  // is due the lines are only owed.
  void TakeProgressRun(int64_t first, int64_t count) override {
    if (count <= 0) return;
    CatchUp();
    ProgressInModel(first + (count - 1));
    model_end_ = owed_end_ = EndOfRun(first, count);
    lines_since_frame_ += count - 1;
    lines_until_look_ = std::max<int64_t>(0, lines_until_look_ - (count - 1));
    DrawWhenDue();
  }

 private:
  // About 30 frames a second at most.
  static constexpr int64_t kFrameMillis = 33;
  // Lines shown between two looks at the clock while no frame is due, at
  // most: a look costs more than a ProgressLine, and a few hundred lines take
  // a fraction of a millisecond.
  static constexpr int kLinesPerLook = 256;

  // From column 25 every ProgressLine fits in its row, so the width rule
  // never ends the line before it and the model takes it as it is.
  void ProgressInModel(int64_t n) {
    static_assert(kProgressColumn - 1 + ProgressText::kLongest <= Screen::kColumns);
    screen_.PlaceCursor(kProgressRow, kProgressColumn);
    screen_.WriteInRow(progress_.For(n));
    progress_.PrepareNext();
    screen_.EndLine();
  }

  // The owed lines into the model, as if each had come on its own: none of
  // them was due for a look at the clock.
  void CatchUp() {
    const int64_t owed = owed_end_ - model_end_;
    if (owed == 0) return;
    ProgressInModel(owed_end_ - 1);
    lines_since_frame_ += owed;
    lines_until_look_ -= owed;
    model_end_ = owed_end_;
  }

  // Every frame shows the whole model, so whatever is drawn after a run of
  // ProgressLines also shows the last of them. The first line after a frame
  // looks at the clock at once; after that the looks grow apart, up to one
  // every kLinesPerLook lines, but never further apart than all the lines
  // since the frame, so that lines that come slowly are still drawn soon.
  void DrawWhenDue() {
    ++lines_since_frame_;
    if (lines_until_look_ > 0) {
      --lines_until_look_;
    } else if (clock_.NowMillis() - last_frame_ >= kFrameMillis) {
      return Draw();
    } else {
      lines_until_look_ = std::min<int64_t>(lines_since_frame_, kLinesPerLook);
    }
    OweUntilLook();
  }
  void Draw() {
    painter_.Draw(screen_);
    last_frame_ = clock_.NowMillis();
    lines_since_frame_ = 0;
    lines_until_look_ = 0;
    OweUntilLook();
  }
  // Runs of the lines up to the next look are only owed.
  void OweUntilLook() {
    owed_room_ = std::min(static_cast<uint64_t>(lines_until_look_) + 1, NumbersFrom(owed_end_));
  }

  Screen screen_;
  FramePainter painter_;
  Clock& clock_;
  int64_t last_frame_ = INT64_MIN / 2;  // the first change is drawn at once
  int64_t lines_since_frame_ = 0;
  int64_t lines_until_look_ = 0;
  int64_t model_end_ = 0;  // the owed lines are those from here to owed_end_
  ProgressText progress_;
};

}  // namespace

std::unique_ptr<Console> Console::ForTerminal(Terminal& terminal, Clock& clock) {
  return std::make_unique<TerminalConsole>(terminal, clock);
}

}  // namespace quarl
