// What the console must show, written out line by line for the tests: the
// usage screen, the trailer and the run lines, as text without line ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarl::console_expected {

inline const std::string kRule(78, '=');
// The credit line up to its contact text, which is the maker's own, and whole.
inline const std::string kCreditLead = "Written by Quillbrook ==> Brackenholmsby BBS ";
inline const std::string kCredit = kCreditLead + "<quillbrook@brackenholmsby.example>";

// The error line for a number of one or two digits: two blanks between the
// colon and the number, one between the number and the dashes.
inline std::string ErrorLine(const std::string& digits, const std::string& text) {
  return "* ERROR:  " + digits + " -- " + text;
}

// The 21 lines of the usage screen.
inline std::vector<std::string> UsageLines(const std::string& error_line) {
  return {
      kRule,
      error_line,
      "",
      "* Command Format:",
      "QUARL <activity log> <bulletin>",
      "",
      "* Example:",
      "QUARL D:\\WILDCAT!\\ACTIVITY.LOG C:\\BULLETINS\\BULL#1",
      "",
      "* NOTE:  Both .SCR and .BBS files are created, DO NOT include the suffix",
      "in the bulletin file name!  QUARL.CFG FILE IS REQUIRED!  The first line",
      "should be the BBS NAME.  Subsequent lines should be the file areas to be",
      "EXCLUDED (both area letter and area description, each on separate lines.)",
      "Master SySop (security level [1000]) transfers are excluded from list.",
      "",
      "*  Example file 'QUARL.CFG':",
      "Brackenholmsby" + std::string(17, ' ') + "<-- up to 38 characters",
      "[X]" + std::string(28, ' ') + "<-- include brackets!",
      "ADULT" + std::string(26, ' ') + "<-- must be EXACTLY as in area description",
      "[R]",
      "Personal File Area",
  };
}

// The usage screen followed by the trailer: a whole error report.
inline std::vector<std::string> ReportLines(const std::string& error_line) {
  std::vector<std::string> lines = UsageLines(error_line);
  lines.push_back(kRule);
  lines.push_back(kCredit);
  return lines;
}

// Lines as the redirected stream carries them.
inline std::string StreamOf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// A row as it stands on the screen: 80 cells, blank past the text. The text
// may hold glyphs in UTF-8, one cell each.
inline std::string ScreenRow(const std::string& text, int cells = 80) {
  std::string row;
  int used = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool starts_cell = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts_cell && used == cells) break;
    if (starts_cell) ++used;
    row += text[i];
  }
  row.append(static_cast<size_t>(cells - used), ' ');
  return row;
}

// The ProgressLine of n by the rule: the lead, the sign position, the digits,
// blanks up to a field of 7, the tail.
inline std::string ProgressLineOf(int64_t n) {
  const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string number(n < 0 ? "-" : " ");
  number += std::to_string(magnitude);
  if (number.size() < 7) number.append(7 - number.size(), ' ');
  std::string line("  *  Processing line ");
  return line.append(number).append("*  ");
}

}  // namespace quarl::console_expected
