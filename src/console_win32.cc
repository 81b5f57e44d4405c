/*
 * Splits a frame into text and escape sequences and turns them, in frame order, into UTF-16 text,
 * cursor moves and clears. Other sequences are skipped. Nothing carries over between calls, so one
 * cut off at the frame's end is lost.
 */
#include "console_win32.h"

#include <string>

#include "text_win32.h"

namespace quarl {

void DrawFrameOnConsole(std::string_view frame, ConsoleCalls& calls) {
  std::wstring units;
  size_t i = 0;
  while (i < frame.size()) {
    const size_t escape = frame.find('\x1b', i);
    const size_t text_end = escape == std::string_view::npos ? frame.size() : escape;
    if (text_end > i && Utf8ToUtf16(frame.substr(i, text_end - i), &units)) calls.Text(units);
    if (escape == std::string_view::npos) return;
    // "ESC [ params final": the frames use H (with "row;column" or none) and 2J.
    size_t at = escape + 1;
    if (at >= frame.size() || frame[at] != '[') {
      i = at;
      continue;
    }
    ++at;
    int numbers[2] = {0, 0};
    int count = 0;  // the semicolons
    bool digits = false;
    while (at < frame.size() && ((frame[at] >= '0' && frame[at] <= '9') || frame[at] == ';')) {
      if (frame[at] == ';') {
        ++count;
        digits = false;
      } else if (count < 2 && numbers[count] < 10000) {
        // The test above stops growth at five digits: 9999 can still become 99999, so the int
        // cannot overflow.
        numbers[count] = numbers[count] * 10 + (frame[at] - '0');
        digits = true;
      }
      ++at;
    }
    if (at >= frame.size()) return;
    const char final_byte = frame[at];
    if (final_byte == 'H' && count <= 1) {
      // A number left out or zero counts as 1: "5" gives row 5, column 1.
      calls.MoveTo(numbers[0] > 0 ? numbers[0] : 1, numbers[1] > 0 ? numbers[1] : 1);
    } else if (final_byte == 'J' && numbers[0] == 2 && digits && count == 0) {
      calls.Clear();
    }
    i = at + 1;
  }
}

}  // namespace quarl
