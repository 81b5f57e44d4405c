// The line rules said as plainly as they can be, for tests to hold the line
// reader to.
#pragma once

#include <string>
#include <vector>

namespace quarl::testing_util {

// The line rules applied one byte at a time, as plainly as they can be said:
// the reader, which looks at 64 bytes at a time, must give the same lines.
inline std::vector<std::string> LinesByThePlainRules(const std::string& input, bool device) {
  // The first CR or LF tells the rules: a LF, those of Unix. Nothing after a
  // Ctrl-Z counts.
  const size_t first_end = input.find_first_of("\r\n\x1a");
  const bool unix_ends = first_end != std::string::npos && input[first_end] == '\n';
  std::vector<std::string> lines;
  size_t i = 0;
  auto at_end = [&] { return i == input.size() || input[i] == '\x1a'; };
  while (!at_end()) {
    std::string line;
    bool after_lone_lf = false;
    while (!at_end()) {
      const char c = input[i++];
      if (c == '\0') continue;  // dropped; a LF before it still counts
      if (unix_ends) {
        if (c != '\n') {
          line += c;
          continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();  // part of the line end
        break;
      }
      if (c == '\r' && !after_lone_lf) {
        if (!device && i < input.size() && input[i] == '\n') ++i;
        break;
      }
      line += c;
      after_lone_lf = c == '\n';
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace quarl::testing_util
