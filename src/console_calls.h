// Drawing frames on a Windows console that has no virtual-terminal sequences.
// The frames are the terminal's (glyphs in UTF-8, cursor placements and one
// clear); here they become the console's own calls, so that the two consoles
// show the same screen. Pure, so that it is tested without a console.
#pragma once

#include <string_view>

namespace quarl {

// What a console without terminal sequences is asked to do.
class ConsoleCalls {
 public:
  virtual ~ConsoleCalls() = default;
  // Blanks the visible window and puts the cursor at its top left.
  virtual void Clear() = 0;
  // Places the cursor; row and column from 1, in the visible window.
  virtual void MoveTo(int row, int column) = 0;
  // Writes UTF-16 text at the cursor, which moves on past it.
  virtual void Text(std::wstring_view units) = 0;
};

// Turns one frame into calls. A sequence other than those the frames use, or
// bytes that are not UTF-8, draw nothing: they cannot come from a frame.
void DrawFrameOnConsole(std::string_view frame, ConsoleCalls& calls);

}  // namespace quarl
