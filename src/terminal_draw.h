// Drawing the screen model onto a terminal: each byte as its code page 437
// glyph in UTF-8, and only what changed since the last frame.
#pragma once

#include <string>
#include <string_view>

#include "screen.h"

namespace quarl {

// The glyph of a byte in UTF-8. Control bytes have glyphs too (27 is an arrow),
// so nothing written through this can reach the terminal as a control sequence.
// Byte 0 shows as a blank.
std::string_view Cp437Glyph(unsigned char byte);

// Keeps what the terminal shows and brings it up to the model. The only
// sequences it sends are cursor placement and the one screen clear, so no mode
// of the terminal is ever changed and there is nothing to restore.
class FramePainter {
 public:
  explicit FramePainter(Terminal& terminal);
  // Clears the whole terminal; it then shows blank rows and the cursor at 1, 1.
  void Clear();
  // Draws the cells that differ from what the terminal shows and places the
  // cursor where the model's stands. The model's rows 1 to 24 go to the
  // terminal's top-left corner, clipped to its size; a terminal whose size
  // changed is drawn afresh. Writes nothing when nothing changed.
  void Draw(const Screen& screen);
  // Whether the terminal, as large as it is now, shows less than the model's
  // rows 1 to 24 and 80 columns.
  bool Clips() {
    int rows = 0, columns = 0;
    terminal_.Size(&rows, &columns);
    return rows < Screen::kRows || columns < Screen::kColumns;
  }

 private:
  void MoveTo(int row, int column);

  Terminal& terminal_;
  unsigned char shown_[Screen::kRows][Screen::kColumns];
  bool known_ = false;  // whether shown_ is what the terminal displays
  int rows_ = 0;        // the terminal's size when shown_ was last drawn
  int columns_ = 0;
  int cursor_row_ = 0;  // where the terminal's cursor stands; 0 when not known
  int cursor_column_ = 0;
  std::string frame_;  // kept between frames so that drawing does not allocate
};

}  // namespace quarl
