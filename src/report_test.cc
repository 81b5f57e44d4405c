/*
 * Checks the functions of the report that return text, so no Console is needed. The error texts
 * and the help run as parameterized tests, one over a table of numbers and one over both values of
 * the Windows flag; the help is split into lines by LinesOf and measured by Columns. The lines for
 * standard error are compared whole, from prefix to LF, so a change to the shared usage text shows
 * up in several expectations at once.
 */
#include "report.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace quarl {
namespace {

struct ErrorTextCase {
  int number;
  const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrorTextCase. A failure then names the error number instead of dumping the struct's bytes.
void PrintTo(const ErrorTextCase& c, std::ostream* os) { *os << c.number; }

class ErrorTextTest : public testing::TestWithParam<ErrorTextCase> {};

// ErrorText returns a string_view, so this compares characters and not pointers.
TEST_P(ErrorTextTest, NamesTheFailure) { EXPECT_EQ(ErrorText(GetParam().number), GetParam().text); }

// Six numbers have a text of their own, and 52 and 64 differ only in capitals. The other eight
// must fall through to the general text; -53 among them shows that the sign is not dropped on the
// way to "File not found.".
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorTextTest,
    testing::Values(ErrorTextCase{52, "Bad file name."}, ErrorTextCase{53, "File not found."},
                    ErrorTextCase{57, "Device I/O error."}, ErrorTextCase{64, "Bad File Name."},
                    ErrorTextCase{68, "Device unavailable."}, ErrorTextCase{71, "Drive not ready."},
                    ErrorTextCase{0, "An unexpected FATAL error has occurred."},
                    ErrorTextCase{5, "An unexpected FATAL error has occurred."},
                    ErrorTextCase{54, "An unexpected FATAL error has occurred."},
                    ErrorTextCase{61, "An unexpected FATAL error has occurred."},
                    ErrorTextCase{62, "An unexpected FATAL error has occurred."},
                    ErrorTextCase{75, "An unexpected FATAL error has occurred."},
                    ErrorTextCase{76, "An unexpected FATAL error has occurred."},
                    ErrorTextCase{-53, "An unexpected FATAL error has occurred."}));

// ---------------------------------------------------------------------------
// The help

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the LF, and a final LF adds no empty line: "a\nb\n" gives two lines. Text
  // without that last LF would give the same two, which is why the help test checks the ending
  // separately.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Columns as a terminal counts them: a tab goes on to the next multiple of 8.
size_t Columns(const std::string& line) {
  size_t column = 0;
  // A tab at column 3 leads to (3 / 8 + 1) * 8 = 8, and one at column 8 leads to 16, so a tab
  // moves at least one column.
  for (char c : line) column = c == '\t' ? (column / 8 + 1) * 8 : column + 1;
  return column;
}

// The parameter is the flag handed to HelpText: true for Windows.
class HelpTextTest : public testing::TestWithParam<bool> {};

TEST_P(HelpTextTest, IsPlainTextForPeople) {
  const bool windows = GetParam();
  const std::string text = HelpText(windows);
  const std::vector<std::string> lines = LinesOf(text);
  // An ASSERT and not an EXPECT, as front() and back() below are undefined on an empty vector.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines.front(), "Usage: quarl [OPTION]... <activity log> <bulletin>");
  EXPECT_EQ(lines.back(), windows ? "See QUARL.TXT." : "See quarl(1).");
  EXPECT_TRUE(text.ends_with(".\n"));
  for (const std::string& line : lines) {
    EXPECT_LE(Columns(line), 80u) << line;
    EXPECT_FALSE(line.ends_with(' ')) << line;
    for (char c : line) {
      // Printable ASCII and tabs: no CR, no ESC, nothing that moves a cursor.
      EXPECT_TRUE(c == '\t' || (c >= 32 && c < 127)) << static_cast<int>(c) << " in " << line;
    }
  }
  // Where QUARL.CFG is read from, one line for each option, one for the exit statuses.
  EXPECT_NE(text.find("QUARL.CFG, read\nfrom the current directory"), std::string::npos);
  // Counts the lines with a given start, each match adding 1. The space that ends the option
  // prefixes matters: without it "  --" would also match "  --date" and "  --version".
  auto count = [&](const std::string& start) {
    size_t n = 0;
    for (const std::string& line : lines) n += line.starts_with(start);
    return n;
  };
  EXPECT_EQ(count("  --date DATE "), 1u);
  EXPECT_EQ(count(windows ? "  -h, --help, /? " : "  -h, --help "), 1u);
  EXPECT_EQ(count("  --version "), 1u);
  EXPECT_EQ(count("  -- "), 1u);
  EXPECT_EQ(count("Exit status: "), 1u);
  // Checks both directions: "/?" must be there on Windows and must be absent elsewhere.
  EXPECT_EQ(text.find("/?") != std::string::npos, windows);
}

INSTANTIATE_TEST_SUITE_P(Systems, HelpTextTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           // Names the two instances in the test output, where they would
                           // otherwise be numbered 0 and 1.
                           return std::string(info.param ? "Windows" : "Unix");
                         });

// ---------------------------------------------------------------------------
// The lines for standard error

TEST(UsageErrorLineTest, NamesWhatIsWrongAndTheUsage) {
  using Fault = Options::Fault;
  EXPECT_EQ(UsageErrorLine(Fault::kUnknownOption, "--dry-run"),
            "quarl: unknown option '--dry-run'; usage: quarl [OPTION]... <activity log> "
            "<bulletin>\n");
  // The date is only quoted back; UsageErrorLine does not judge it.
  EXPECT_EQ(UsageErrorLine(Fault::kInvalidDate, "13-45-26"),
            "quarl: invalid date '13-45-26' (use MM-DD-YY, YYYY-MM-DD, today or yesterday); "
            "usage: quarl [OPTION]... <activity log> <bulletin>\n");
  EXPECT_EQ(UsageErrorLine(Fault::kDateMissing, "--date"),
            "quarl: option '--date' needs a date; usage: quarl [OPTION]... <activity log> "
            "<bulletin>\n");
  // One line whatever the argument holds: its control bytes are spelt out.
  EXPECT_EQ(UsageErrorLine(Fault::kUnknownOption, "-\x1b[2J\n\x7f\xe4"),
            "quarl: unknown option '-\\x1B[2J\\x0A\\x7F\xe4'; usage: quarl [OPTION]... "
            "<activity log> <bulletin>\n");
  // An empty argument still shows its pair of quotes, so the reader can see that it was empty.
  EXPECT_EQ(UsageErrorLine(Fault::kInvalidDate, ""),
            "quarl: invalid date '' (use MM-DD-YY, YYYY-MM-DD, today or yesterday); "
            "usage: quarl [OPTION]... <activity log> <bulletin>\n");
}

TEST(BlankEntryWarningTest, NamesTheLineAndTheFile) {
  EXPECT_EQ(BlankEntryWarning("QUARL.CFG", 4),
            "quarl: warning: QUARL.CFG: line 4 is blank and leaves out every transfer\n");
  // A long line number appears in full, without padding or grouping.
  EXPECT_EQ(BlankEntryWarning("QUARL.CFG", 12345),
            "quarl: warning: QUARL.CFG: line 12345 is blank and leaves out every transfer\n");
  // The path is kept whole and not cut down to the file's name.
  EXPECT_EQ(BlankEntryWarning("/srv/bbs/Quarl.cfg", 2),
            "quarl: warning: /srv/bbs/Quarl.cfg: line 2 is blank and leaves out every transfer\n");
  // The LF in the name is byte 10 and comes out as \x0A, so the warning stays on one line.
  EXPECT_EQ(BlankEntryWarning("a\nb", 3),
            "quarl: warning: a\\x0Ab: line 3 is blank and leaves out every transfer\n");
}

}  // namespace
}  // namespace quarl
