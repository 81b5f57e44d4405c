#include "console_calls.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "utf16.h"

namespace quarl {
namespace {

// The numbers of a sequence's parameters, "row;column", each 0 where it is
// empty; false for a number of more than four digits, which no frame holds.
bool ParameterNumbers(std::string_view parameters, int (&numbers)[2]) {
  size_t start = 0;
  for (int& number : numbers) {
    if (start > parameters.size()) break;
    const size_t end = std::min(parameters.find(';', start), parameters.size());
    const std::string_view field = parameters.substr(start, end - start);
    if (!field.empty()) {
      const auto result = std::from_chars(field.data(), field.data() + field.size(), number);
      if (result.ec != std::errc() || number > 9999) return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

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
    const size_t final_at = frame.find_first_not_of("0123456789;", at);
    if (final_at == std::string_view::npos) return;
    const std::string_view parameters = frame.substr(at, final_at - at);
    const auto semicolons = std::count(parameters.begin(), parameters.end(), ';');
    int numbers[2] = {0, 0};
    if (ParameterNumbers(parameters, numbers)) {
      if (frame[final_at] == 'H' && semicolons <= 1) {
        calls.MoveTo(numbers[0] > 0 ? numbers[0] : 1, numbers[1] > 0 ? numbers[1] : 1);
      } else if (frame[final_at] == 'J' && numbers[0] == 2 && semicolons == 0) {
        calls.Clear();
      }
    }
    i = final_at + 1;
  }
}

}  // namespace quarl
