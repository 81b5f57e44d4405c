// What the fuzz targets hold true of every run, whatever bytes came in. A
// broken promise prints what it was and aborts, which libFuzzer records as a
// crash together with the input that caused it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "byte_io.h"
#include "colour_bulletin.h"
#include "error.h"
#include "line_reader.h"
#include "transfers_test_util.h"

namespace quarl::fuzz {

[[noreturn]] inline void Broken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, what);
  std::abort();
}

#define QUARL_EXPECT(condition) \
  ((condition) ? (void)0 : ::quarl::fuzz::Broken(#condition, __FILE__, __LINE__))

inline constexpr std::string_view kDate = "03-05-94";
inline constexpr std::string_view kTitle = "MORLANDQUEVISTARBOLDEN";
inline constexpr std::string_view kByline = "by Quillbrook";

inline std::string Repeat(size_t count, char byte) { return std::string(count, byte); }

// Sign position, digits, one trailing blank.
inline std::string Number(int64_t value) {
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value) + " ";
}

// What a LineReader gave for a whole input: every line up to the end, and the
// error number that stopped it early (0 when it read to the end).
struct Lines {
  std::vector<std::string> lines;
  int error = 0;
};

inline Lines ReadAllLines(const std::string& bytes, size_t chunk) {
  StringSource source(bytes, chunk);
  LineReader reader(source);
  Lines result;
  try {
    while (!reader.AtEnd()) result.lines.emplace_back(reader.ReadLine());
    // At the end a read is refused, and the end stays the end.
    try {
      reader.ReadLine();
      Broken("a read past the end returned a line", __FILE__, __LINE__);
    } catch (const Error& past_end) {
      QUARL_EXPECT(past_end.number() == err::kInputPastEnd);
    }
    QUARL_EXPECT(reader.AtEnd());
  } catch (const Error& failure) {
    result.error = failure.number();
  }
  return result;
}

// The line rules seen from outside: a line never holds a zero byte or a
// Ctrl-Z and never grows beyond the limit; in a file whose first line end is
// a CR, a CR stays in a line only right after a LF that ended nothing, and in
// one whose first line end is a LF, no line holds a LF. How the source hands
// over its bytes changes nothing, and nothing after a Ctrl-Z is ever read.
inline Lines CheckLineReader(const std::string& bytes, size_t chunk) {
  Lines whole = ReadAllLines(bytes, size_t{1} << 20);
  QUARL_EXPECT(whole.error == 0 || whole.error == err::kIllegalCall);
  const size_t first_end = bytes.find_first_of("\r\n\x1a");
  const bool unix_ends = first_end != std::string::npos && bytes[first_end] == '\n';
  size_t kept = 0;
  for (const std::string& line : whole.lines) {
    QUARL_EXPECT(line.find('\0') == std::string::npos);
    QUARL_EXPECT(line.find('\x1a') == std::string::npos);
    QUARL_EXPECT(line.size() <= kMaxLineLength);
    if (unix_ends) {
      QUARL_EXPECT(line.find('\n') == std::string::npos);
    } else {
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\r') QUARL_EXPECT(i > 0 && line[i - 1] == '\n');
      }
    }
    kept += line.size();
  }
  QUARL_EXPECT(kept <= bytes.size());
  QUARL_EXPECT(whole.lines.size() <= bytes.size());
  if (whole.error == 0 && !bytes.empty() &&
      bytes.find_first_of(std::string("\r\n\0\x1a", 4)) == std::string::npos) {
    QUARL_EXPECT(whole.lines.size() == 1 && whole.lines[0] == bytes);
  }
  // Unix lines without a CR, a zero byte or a Ctrl-Z are the pieces between
  // the LFs.
  if (whole.error == 0 && unix_ends &&
      bytes.find_first_of(std::string("\r\0\x1a", 3)) == std::string::npos) {
    std::vector<std::string> pieces;
    for (size_t start = 0; start < bytes.size();) {
      const size_t lf = std::min(bytes.find('\n', start), bytes.size());
      pieces.push_back(bytes.substr(start, lf - start));
      start = lf + 1;
    }
    QUARL_EXPECT(whole.lines == pieces);
  }

  Lines chunked = ReadAllLines(bytes, chunk);
  QUARL_EXPECT(chunked.error == whole.error);
  QUARL_EXPECT(chunked.lines == whole.lines);

  if (size_t stop = bytes.find('\x1a'); stop != std::string::npos) {
    Lines before = ReadAllLines(bytes.substr(0, stop), size_t{1} << 20);
    QUARL_EXPECT(before.error == whole.error);
    QUARL_EXPECT(before.lines == whole.lines);
  }
  return whole;
}

// The table as the listing may read it.
inline void CheckTable(const TransferTable& table) {
  QUARL_EXPECT(table.TransferCount() >= 0);
  QUARL_EXPECT(table.Slot(0).user.empty());
  for (int64_t k = 1; k <= table.TransferCount(); ++k) {
    const TransferRecord& record = table.Slot(k);
    QUARL_EXPECT(record.kind == kDownloaded || record.kind == kUploaded);
    if (record.kind == kDownloaded) QUARL_EXPECT(record.description.empty());
    // The name runs up to the first "[", the file name up to the first "]".
    QUARL_EXPECT(record.user.text().find('[') == std::string::npos);
    QUARL_EXPECT(record.file_name.find(']') == std::string::npos);
  }
}

// The records that the listing shows: those with a user.
inline std::vector<const TransferRecord*> Listed(const TransferTable& table) {
  std::vector<const TransferRecord*> listed;
  for (int64_t k = 1; k <= table.TransferCount(); ++k) {
    if (!table.Slot(k).user.empty()) listed.push_back(&table.Slot(k));
  }
  return listed;
}

inline std::string PlainHeader() {
  std::string dashes = Repeat(19, ' ') + Repeat(40, '-') + "\r\n";
  return dashes + Repeat(28, ' ') + std::string(kTitle) + "\r\n" + Repeat(33, ' ') +
         std::string(kByline) + "\r\n" + Repeat(35, ' ') + std::string(kDate) + "\r\n" + dashes +
         "\r\n\r\n";
}

// The plain bulletin, worked out from the table by its own rules.
inline std::string ExpectedPlainBulletin(const TransferTable& table) {
  const std::string rule = Repeat(78, '=') + "\r\n";
  std::string out = PlainHeader();
  int64_t downloads = 0, uploads = 0;
  for (int64_t k = 1; k <= table.TransferCount(); ++k) {
    const TransferRecord& record = table.Slot(k);
    if (record.user.empty()) continue;
    (record.kind == kUploaded ? uploads : downloads) += 1;
    if (table.Slot(k - 1).user != record.user) out += rule + record.user.text() + "\r\n";
    std::string field = record.file_name.substr(0, 13);
    field.resize(13, ' ');
    out += "* " + field + "  " + std::string(record.kind) + " \r\n";
    if (!record.description.empty()) out += "  --> " + record.description + "\r\n";
  }
  out += rule + Repeat(10, ' ') + "DOWNLOADS : " + Number(downloads) + Repeat(26, ' ') +
         "UPLOADS : " + Number(uploads) + "\r\n" + rule;
  return out;
}

// The colour header's box, with the board's name line when there is one.
inline std::string ExpectedColourHeader(std::string_view bbs_name) {
  using namespace palette;
  const std::string tab = Repeat(19, ' ');
  const std::string side = std::string(kCyan) + "\xb3";
  std::string out = "\x1b[2J\r\n";
  out += tab + std::string(kCyan) + "\xda" + Repeat(40, '\xc4') + "\xbf\r\n";
  if (!bbs_name.empty()) {
    std::string_view name = bbs_name.substr(0, 38);
    size_t left = 20 - name.size() / 2, right = left - name.size() % 2;
    out += tab + side + Repeat(left, ' ') + std::string(kWhite) + std::string(name) +
           Repeat(right, ' ') + side + "\r\n";
  }
  out += tab + side + Repeat(9, ' ') + std::string(kRed) + std::string(kTitle) + Repeat(9, ' ') +
         side + "\r\n";
  out += tab + side + Repeat(13, ' ') + std::string(kMagenta) + std::string(kByline) +
         Repeat(14, ' ') + side + "\r\n";
  out += tab + side + Repeat(16, ' ') + std::string(kYellow) + std::string(kDate) +
         Repeat(16, ' ') + side + "\r\n";
  out += tab + std::string(kCyan) + "\xc0" + Repeat(40, '\xc4') + "\xd9\r\n\r\n\r\n";
  return out;
}

inline std::string ExpectedColourTail(const TransferTable& table) {
  using namespace palette;
  int64_t downloads = 0, uploads = 0;
  for (const TransferRecord* record : Listed(table))
    (record->kind == kUploaded ? uploads : downloads) += 1;
  const std::string rule = std::string(kBlue) + Repeat(78, '\xcd') + "\r\n";
  return rule + Repeat(10, ' ') + std::string(kCyan) + "DOWNLOADS : " + std::string(kRed) +
         Number(downloads) + Repeat(26, ' ') + std::string(kCyan) +
         "UPLOADS : " + std::string(kRed) + Number(uploads) + "\r\n" + rule + std::string(kReset) +
         "\r\n";
}

// Both bulletins of a run that went through: the plain one exactly as the
// table gives it, the colour one with its box and totals, and an ESC in the
// plain one only when the bytes it came from had one.
inline void CheckBulletins(const std::string& colour, const std::string& plain,
                           const TransferTable& table, std::string_view bbs_name,
                           bool input_has_escape) {
  QUARL_EXPECT(plain == ExpectedPlainBulletin(table));
  if (!input_has_escape) QUARL_EXPECT(plain.find('\x1b') == std::string::npos);
  QUARL_EXPECT(colour.starts_with(ExpectedColourHeader(bbs_name)));
  QUARL_EXPECT(colour.ends_with(ExpectedColourTail(table)));
  QUARL_EXPECT(colour.size() > plain.size());
}

}  // namespace quarl::fuzz
