/*
 * Checks what a run shows against fixed texts, on a redirected stream and on a terminal, and ends
 * by running the built program with its output captured. A stream console writes into a sink kept
 * in memory, whose bytes are compared whole. A terminal console draws onto a small emulator that
 * interprets the bytes, keeps a grid of cells and records as faults what it does not accept; a
 * clock set by hand decides when frames fall due. Both consoles may hold output back, so tests
 * call Finish before they compare, except where the holding back is itself under test. Tables of
 * cases run the width rule and the ProgressLine through both kinds of console.
 */
#include "console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>
#include <set>

#include "console_test_util.h"
#include "error.h"
#include "report.h"
#include "report_test_util.h"
#include "terminal_draw.h"
#include "test_util.h"

namespace quarl {
namespace {

using console_expected::ErrorLine;
using console_expected::kCredit;
using console_expected::kRule;
using console_expected::ProgressLineOf;
using console_expected::ReportLines;
using console_expected::ScreenRow;
using console_expected::StreamOf;
using testing_util::BulletinFiles;
using testing_util::ErrorOf;

// ---------------------------------------------------------------------------
// A terminal that understands what the console may send, and nothing else:
// cursor placement, the screen clear and UTF-8 glyphs. It wraps like a real
// one, so a glyph drawn past the edge shows up where it would land.

class FakeTerminal : public Terminal {
 public:
  // The grid starts as 0 x 0 and Resize fills it with blanks, so construction and a later change
  // of size share one path.
  FakeTerminal(int rows, int columns) { Resize(rows, columns); }

  // Each write is parsed on its own and no partial sequence is carried over, so a frame must
  // arrive in whole sequences and whole glyphs. Tests take the difference of two readings of
  // `writes` as a number of frames.
  void Write(std::string_view bytes) override {
    ++writes;
    bytes_written += bytes.size();
    Feed(bytes);
    // Called after the bytes have taken effect, so the hook sees the cells as this write left
    // them.
    if (on_write) on_write(*this);
  }
  void Size(int* rows, int* columns) override {
    *rows = rows_;
    *columns = columns_;
  }

  // Keeps what fits, as a terminal window does when it is resized.
  void Resize(int rows, int columns) {
    // The size is changed without any word to the console, which can learn of it through Size.
    rows_ = rows;
    columns_ = columns;
    cells_.resize(static_cast<size_t>(rows));
    // Runs over the rows just added as well, which are still empty, so they reach full width here.
    // Cells that stay keep their glyphs; new ones are blank.
    for (auto& row : cells_) row.resize(static_cast<size_t>(columns), " ");
    // The cursor is pulled back inside a smaller grid, since Glyph indexes the cells with it
    // unchecked.
    cursor_row = std::min(cursor_row, rows);
    cursor_column = std::min(cursor_column, columns);
    pending_wrap_ = false;
  }

  // Takes a row from 1 and joins its cells. A glyph may be up to three bytes, so the result can be
  // longer than the number of columns; cutting it by bytes matches columns only where the row is
  // ASCII.
  std::string Row(int row) const {
    std::string text;
    for (const std::string& cell : cells_[static_cast<size_t>(row - 1)]) text += cell;
    return text;
  }

  int cursor_row = 1;
  int cursor_column = 1;
  int writes = 0;
  size_t bytes_written = 0;
  // Counts glyphs drawn, not bytes, so a test can tell how many cells a frame touched.
  int glyphs = 0;
  std::vector<std::string> faults;  // anything a console must not send
  std::function<void(const FakeTerminal&)> on_write;

 private:
  // Splits a write into sequences, control bytes and glyphs. Sequence and Glyph return the index
  // behind what they took, at least i + 1, so the loop ends on malformed input too.
  void Feed(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1b) {
        i = Sequence(bytes, i);
      } else if (byte < 0x20 || byte == 0x7f) {
        // CR, LF and backspace count as faults as well: the cursor may be moved by a placement or
        // by drawing a glyph, and by nothing else.
        faults.push_back("control byte " + std::to_string(byte));
        ++i;
      } else {
        i = Glyph(bytes, i);
      }
    }
  }

  // Parses ESC [ parameters final, with i on the ESC, and returns the index after the final byte.
  // Anything but H and 2J becomes a fault that names the sequence, so a failing test prints what
  // was sent.
  size_t Sequence(std::string_view bytes, size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      faults.push_back("ESC without [");
      return i + 1;
    }
    size_t j = i + 2;
    std::string params;
    while (j < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';'))
      params += bytes[j++];
    if (j >= bytes.size()) {
      // A real terminal would wait for the rest in the next write. Here it is a fault, so a frame
      // may not be split inside a sequence.
      faults.push_back("sequence cut at the end of a write");
      return j;
    }
    const char final = bytes[j];
    if (final == 'H') {
      // An empty parameter means 1, and std::stoi throws on an empty string, so both are looked at
      // before they are converted. "10;25" has its semicolon at 2 and gives row 10, column 25; an
      // empty string gives 1, 1.
      int row = 1;
      int column = 1;
      size_t semicolon = params.find(';');
      std::string first = params.substr(0, semicolon);
      if (!first.empty()) row = std::stoi(first);
      if (semicolon != std::string::npos && semicolon + 1 < params.size())
        column = std::stoi(params.substr(semicolon + 1));
      // A position past the edge lands on the edge: column 81 on 80 columns becomes 80. The tests
      // on small terminals and on a full row count on this.
      cursor_row = std::clamp(row, 1, rows_);
      cursor_column = std::clamp(column, 1, columns_);
      // Placing the cursor drops a wrap that was waiting, so the next glyph lands exactly where
      // the placement says.
      pending_wrap_ = false;
    } else if (final == 'J' && params == "2") {
      // Blanks the cells and leaves the cursor where it was, so a console that wants to start at
      // the top left has to place it as well.
      for (auto& row : cells_) row.assign(row.size(), std::string(" "));
    } else {
      faults.push_back("sequence ESC[" + params + final);
    }
    return j + 1;
  }

  // Decodes one UTF-8 character of one to three bytes and puts it in the cell at the cursor. A
  // continuation byte or a four-byte lead gets size 0 and is a fault. For E2 95 94 the code grows
  // from 0x02 to 0x95 to 0x2554.
  size_t Glyph(std::string_view bytes, size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    size_t size = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
    if (size == 0 || i + size > bytes.size()) {
      faults.push_back("bad UTF-8");
      return i + 1;
    }
    uint32_t code = size == 1 ? lead : size == 2 ? (lead & 0x1F) : (lead & 0x0F);
    for (size_t k = 1; k < size; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) {
        faults.push_back("bad UTF-8");
        // Steps over the lead byte alone, so the byte that broke the character is looked at again
        // as a possible start of the next one.
        return i + 1;
      }
      code = (code << 6) | (next & 0x3F);
    }
    // U+0080 to U+009F are valid UTF-8 but are control characters, which a terminal may act on, so
    // a correctly encoded one is still a fault.
    if (code >= 0x80 && code < 0xA0) faults.push_back("C1 control");
    // The wrap is put off until another glyph comes: filling the last column leaves the cursor on
    // it. Without this delay a row filled to its edge would already count as a move to the next
    // row, or as a scroll on the bottom one.
    if (pending_wrap_) {
      pending_wrap_ = false;
      cursor_column = 1;
      if (cursor_row == rows_) {
        faults.push_back("the terminal scrolled");
        // On the bottom row the contents move up by one and the cursor keeps its row number.
        // Besides the fault, the shifted rows show up in a comparison of the screen.
        cells_.erase(cells_.begin());
        cells_.emplace_back(static_cast<size_t>(columns_), " ");
      } else {
        ++cursor_row;
      }
    }
    // One character takes one cell, whatever its length in bytes; the cell keeps the encoded bytes
    // so that Row can join them unchanged.
    cells_[static_cast<size_t>(cursor_row - 1)][static_cast<size_t>(cursor_column - 1)] =
        std::string(bytes.substr(i, size));
    ++glyphs;
    if (cursor_column == columns_) {
      pending_wrap_ = true;
    } else {
      ++cursor_column;
    }
    return i + size;
  }

  int rows_ = 0;
  int columns_ = 0;
  // Set while the cursor stands on a last column that has just been written. A placement, a resize
  // or the next glyph clears it.
  bool pending_wrap_ = false;
  std::vector<std::vector<std::string>> cells_;
};

// Time stands still until a test changes `now`, so whether a frame is due depends on the test and
// not on the speed of the machine.
class FakeClock : public Clock {
 public:
  int64_t NowMillis() override { return now; }
  int64_t now = 1000;
};

// The console on a fake 25 x 80 terminal.
struct TerminalRig {
  // Leaving out the arguments gives 25 rows, one more than the 24 of the text area, so a stray
  // write to the row below can be seen.
  explicit TerminalRig(int rows = 25, int columns = 80) : terminal(rows, columns) {}
  FakeTerminal terminal;
  FakeClock clock;
  // Must stay the last member: its initializer uses the terminal and the clock, which have to be
  // constructed before it, and members are destroyed in reverse, so the console goes first.
  std::unique_ptr<Console> console = Console::ForTerminal(terminal, clock);
};

// Checks the terminal's 24 text rows against `rows` (missing ones blank), its
// row 25 blank, the cursor, and that nothing else was sent.
void ExpectScreen(const FakeTerminal& terminal, const std::vector<std::string>& rows,
                  int cursor_row, int cursor_column) {
  // Needs a terminal of at least 25 rows, because Row does not check its index. Rows beyond the
  // expected list have to be blank, so text left over from before fails here.
  for (int row = 1; row <= 25; ++row) {
    const std::string text = row <= static_cast<int>(rows.size()) ? rows[row - 1] : "";
    EXPECT_EQ(terminal.Row(row), ScreenRow(text)) << "row " << row;
  }
  EXPECT_EQ(terminal.cursor_row, cursor_row);
  EXPECT_EQ(terminal.cursor_column, cursor_column);
  EXPECT_EQ(terminal.faults, std::vector<std::string>{});
}

// The console lines of a run with seven excluded areas.
void ShowRunLines(Console& console) {
  // Writes four lines and then seven area lines, rows 1 to 11 on a cleared screen, and leaves the
  // cursor on row 12.
  ShowBanner(console);
  ShowRunInfo(console, "Brackenholmsby BBS", "ACTIVITY.LOG ", BulletinFiles("BULL"));
  for (const char* area : {"[X]", "ADULT", "[R]", "Personal File Area", "[S]", "[T]", "GAMES"})
    ShowAreaLine(console, area);
}

// One entry for each line in the order shown, so entry i stands on row i + 1 of a cleared screen.
// The sixth area, [T], is on row 10, where the ProgressLine is drawn, and GAMES is on row 11.
const std::vector<std::string> kRunLines = {
    "QUARL by Quillbrook",        "BBS NAME   : Brackenholmsby BBS",
    "SCANNING   : ACTIVITY.LOG ", "WRITING TO : BULL.SCR and BULL.BBS",
    "EXCLUDING AREA: [X]",        "EXCLUDING AREA: ADULT",
    "EXCLUDING AREA: [R]",        "EXCLUDING AREA: Personal File Area",
    "EXCLUDING AREA: [S]",        "EXCLUDING AREA: [T]",
    "EXCLUDING AREA: GAMES",
};

// The screen at the end of such a run whose last ProgressLine was `progress`:
// the ProgressLine covers columns 25 to 55 of the tenth area line's row, and
// the trailer's rule covers 78 columns of the last area line's row.
std::vector<std::string> RunScreenWithTrailer(const std::string& progress) {
  // Rows 1 to 9 stay as they were. On row 10 the label, [T] and five blanks make 16 + 3 + 5 = 24
  // columns, so the ProgressLine follows from column 25. GAMES on row 11 disappears under the
  // longer rule.
  std::vector<std::string> rows(kRunLines.begin(), kRunLines.begin() + 9);
  rows.push_back("EXCLUDING AREA: [T]     " + progress);
  rows.push_back(kRule);
  rows.push_back(kCredit);
  return rows;
}

// ---------------------------------------------------------------------------
// The lines of a run, on the terminal and in the stream

TEST(TerminalConsoleTest, ARunWithSevenAreasEndsWithTheTrailerOverRowsElevenAndTwelve) {
  // Drawing a ProgressLine leaves the cursor on row 11, not on row 12 where the area lines had
  // ended. The trailer's two lines therefore go to rows 11 and 12, and the cursor ends on row 13.
  TerminalRig rig;
  rig.console->ClearScreen();
  ShowRunLines(*rig.console);
  for (int n = 1; n <= 3; ++n) rig.console->ShowProgress(n);
  ShowTrailer(*rig.console);
  rig.console->Finish();
  ExpectScreen(rig.terminal, RunScreenWithTrailer("  *  Processing line  3     *  "), 13, 1);
}

TEST(StreamConsoleTest, ARunWithSevenAreasIsOneLineForEachLineAndEachProgressLine) {
  // The stream has no cursor to send back, so the area lines and all three ProgressLines stay in
  // the output, where the terminal keeps only the last number and covers GAMES.
  StringSink sink;
  auto console = Console::ForStream(sink);
  console->ClearScreen();
  ShowRunLines(*console);
  for (int n = 1; n <= 3; ++n) console->ShowProgress(n);
  ShowTrailer(*console);
  console->Finish();
  std::vector<std::string> lines = kRunLines;
  for (const char* n : {"1", "2", "3"})
    lines.push_back(std::string("  *  Processing line  ") + n + "     *  ");
  lines.push_back(kRule);
  lines.push_back(kCredit);
  EXPECT_EQ(sink.data, StreamOf(lines));
}

TEST(TerminalConsoleTest, AReportFromRowElevenScrollsSoThatTheCreditEndsOnRowTwentyThree) {
  TerminalRig rig;
  rig.console->ClearScreen();
  ShowRunLines(*rig.console);
  // Puts the cursor on row 11, which decides how far the report scrolls: 11 + 23 lines is row 34,
  // and bringing that back to row 24 takes ten rows.
  rig.console->ShowProgress(40);
  ShowUsage(*rig.console, 62, ErrorText(62));
  rig.console->Finish();
  // 23 lines from row 11 move the text area up by ten rows: the report fills
  // rows 1 to 23 and everything above it has gone.
  ExpectScreen(rig.terminal,
               ReportLines(ErrorLine("62", "An unexpected FATAL error has occurred.")), 24, 1);
}

TEST(TerminalConsoleTest, TheEmptyCommandLineReportFillsRowsOneToTwentyThree) {
  TerminalRig rig;
  // The report starts on row 1 here, so its 23 lines fit without a scroll and the cursor comes to
  // rest on row 24, the last of the text area.
  rig.console->ClearScreen();
  ShowUsage(*rig.console, 0, "No file specified");
  rig.console->Finish();
  ExpectScreen(rig.terminal, ReportLines(ErrorLine("0", "No file specified")), 24, 1);
}

TEST(StreamConsoleTest, TheUsageScreenAndTrailerByteForByte) {
  StringSink sink;
  auto console = Console::ForStream(sink);
  ShowUsage(*console, 53, ErrorText(53));
  console->Finish();
  EXPECT_EQ(sink.data, StreamOf(ReportLines("* ERROR:  53 -- File not found.")));
}

// The width rule on the labelled lines: a second item that does not fit beside
// its label starts the next row, and the label stands alone.
struct LabelCase {
  // Becomes the end of the test's name, so it has to be unique in the table and made of letters,
  // digits or underscores.
  const char* name;
  std::string bbs_name, log_path, bulletin_base, area;
  std::vector<std::string> lines;  // as the stream carries them and the screen shows them
};

// GoogleTest picks this up to print the parameter; without it a failure would dump the struct's
// raw bytes.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class LabelledLineTest : public testing::TestWithParam<LabelCase> {};

// Runs each case of the table through the stream; OnTheScreen runs the same cases on the terminal,
// so the two consoles are held to the same line breaks.
TEST_P(LabelledLineTest, OnTheStream) {
  const LabelCase& c = GetParam();
  StringSink sink;
  auto console = Console::ForStream(sink);
  ShowRunInfo(*console, c.bbs_name, c.log_path, BulletinFiles(c.bulletin_base));
  ShowAreaLine(*console, c.area);
  console->Finish();
  EXPECT_EQ(sink.data, StreamOf(c.lines));
}

TEST_P(LabelledLineTest, OnTheScreen) {
  const LabelCase& c = GetParam();
  TerminalRig rig;
  rig.console->ClearScreen();
  ShowRunInfo(*rig.console, c.bbs_name, c.log_path, BulletinFiles(c.bulletin_base));
  ShowAreaLine(*rig.console, c.area);
  rig.console->Finish();
  // Each expected line takes one row, even one of exactly 80 columns: ending a full row must not
  // leave an empty row behind it, or the cursor would be one row lower.
  ExpectScreen(rig.terminal, c.lines, static_cast<int>(c.lines.size()) + 1, 1);
}

// The label "BBS NAME   : " takes 13 columns, so 67 more make exactly 80 and stay beside it, while
// 68 make 81 and move to the next row.
const std::string k67(67, 'n');
const std::string k68(68, 'n');
// The base appears twice: 13 + (27 + 4) + 5 + (27 + 4) = 80 fits, and 28 gives 82. The two file
// names and the " and " move down together as one item.
const std::string k27(27, 'b');
const std::string k28(28, 'b');

// Pairs of cases stand on either side of the 80-column limit. For an area the label takes 16
// columns, so 64 fit and 65 do not. An item moved down leaves its label with the trailing blank,
// and that blank is part of the expected line.
INSTANTIATE_TEST_SUITE_P(
    Table, LabelledLineTest,
    testing::Values(
        LabelCase{"Short",
                  "Board",
                  "LOG ",
                  "B",
                  "[X]",
                  {"BBS NAME   : Board", "SCANNING   : LOG ", "WRITING TO : B.SCR and B.BBS",
                   "EXCLUDING AREA: [X]"}},
        LabelCase{"NameOf67FillsItsRow",
                  k67,
                  "LOG ",
                  "B",
                  "[X]",
                  {"BBS NAME   : " + k67, "SCANNING   : LOG ", "WRITING TO : B.SCR and B.BBS",
                   "EXCLUDING AREA: [X]"}},
        LabelCase{"NameOf68StartsTheNextRow",
                  k68,
                  "LOG ",
                  "B",
                  "[X]",
                  {"BBS NAME   : ", k68, "SCANNING   : LOG ", "WRITING TO : B.SCR and B.BBS",
                   "EXCLUDING AREA: [X]"}},
        LabelCase{"BulletinBaseOf27Fits",
                  "Board",
                  "LOG ",
                  k27,
                  "[X]",
                  {"BBS NAME   : Board", "SCANNING   : LOG ",
                   "WRITING TO : " + k27 + ".SCR and " + k27 + ".BBS", "EXCLUDING AREA: [X]"}},
        LabelCase{"BulletinBaseOf28DoesNot",
                  "Board",
                  "LOG ",
                  k28,
                  "[X]",
                  {"BBS NAME   : Board", "SCANNING   : LOG ",
                   "WRITING TO : ", k28 + ".SCR and " + k28 + ".BBS", "EXCLUDING AREA: [X]"}},
        LabelCase{"AreaOf64Fits",
                  "Board",
                  "LOG ",
                  "B",
                  std::string(64, 'a'),
                  {"BBS NAME   : Board", "SCANNING   : LOG ", "WRITING TO : B.SCR and B.BBS",
                   "EXCLUDING AREA: " + std::string(64, 'a')}},
        LabelCase{"AreaOf65DoesNot",
                  "Board",
                  "LOG ",
                  "B",
                  std::string(65, 'a'),
                  {"BBS NAME   : Board", "SCANNING   : LOG ", "WRITING TO : B.SCR and B.BBS",
                   "EXCLUDING AREA: ", std::string(65, 'a')}},
        LabelCase{
            "EmptyItemsLeaveTheLabelsAlone",
            "",
            "",
            "",
            "",
            {"BBS NAME   : ", "SCANNING   : ", "WRITING TO : .SCR and .BBS", "EXCLUDING AREA: "}},
        LabelCase{"ALogPathOf80FillsARowOfItsOwn",
                  "Board",
                  std::string(79, 'L') + " ",
                  "B",
                  "[X]",
                  {"BBS NAME   : Board", "SCANNING   : ", std::string(79, 'L') + " ",
                   "WRITING TO : B.SCR and B.BBS", "EXCLUDING AREA: [X]"}}),
    [](const testing::TestParamInfo<LabelCase>& info) { return info.param.name; });

// The width rule moves the item to a fresh line but does not cut it: the stream carries its 100
// bytes without a break.
TEST(StreamConsoleTest, AnItemLongerThanALineIsWrittenWholeOnALineOfItsOwn) {
  StringSink sink;
  auto console = Console::ForStream(sink);
  ShowAreaLine(*console, std::string(100, 'a'));
  ShowAllAreas(*console);
  console->Finish();
  EXPECT_EQ(sink.data,
            "EXCLUDING AREA: \r\n" + std::string(100, 'a') + "\r\nIncluding all file areas.\r\n");
}

// The same calls as on the stream, but a row holds 80 cells: the item takes row 2 and 20 cells of
// row 3, the next line is on row 4, and the cursor ends on row 5.
TEST(TerminalConsoleTest, AnItemLongerThanALineContinuesOnTheNextRow) {
  TerminalRig rig;
  rig.console->ClearScreen();
  ShowAreaLine(*rig.console, std::string(100, 'a'));
  ShowAllAreas(*rig.console);
  rig.console->Finish();
  ExpectScreen(
      rig.terminal,
      {"EXCLUDING AREA: ", std::string(80, 'a'), std::string(20, 'a'), "Including all file areas."},
      5, 1);
}

TEST(ConsoleColumnTest, EveryByteTakesAColumnControlBytesToo) {
  // ESC [ 1 ; 3 6 m is seven bytes, and all seven count: 73 more fit on the
  // line, 74 do not.
  const std::string colour = "\x1b[1;36m";
  StringSink sink;
  auto stream = Console::ForStream(sink);
  TerminalRig rig;
  rig.console->ClearScreen();
  // Both consoles take the same steps and must report the same column after each, since the choice
  // of where to break a line rests on that count.
  for (Console* console : {stream.get(), rig.console.get()}) {
    WriteText(*console, colour);
    EXPECT_EQ(console->column(), 7);
    WriteText(*console, std::string(73, 'a'));
    // A full line reports 80 and not 0: the count goes back when the line is ended, not when its
    // last column is filled.
    EXPECT_EQ(console->column(), 80);
    EndLine(*console);
    EXPECT_EQ(console->column(), 0);
    WriteText(*console, colour);
    // 7 + 74 = 81 columns, so the line is ended before this item, and the colour bytes are left on
    // a line by themselves.
    WriteText(*console, std::string(74, 'b'));
    EndLine(*console);
    console->Finish();
  }
  EXPECT_EQ(sink.data, colour + std::string(73, 'a') + "\r\n" + colour + "\r\n" +
                           std::string(74, 'b') + "\r\n");
  // On the screen the ESC shows as an arrow glyph in a cell of its own, which is why it takes a
  // column there too.
  ExpectScreen(rig.terminal,
               {"\u2190[1;36m" + std::string(73, 'a'), "\u2190[1;36m", std::string(74, 'b')}, 4, 1);
}

// ---------------------------------------------------------------------------
// The ProgressLine

struct ProgressCase {
  // The expected line is written out in full in the table and not built by ProgressLineOf, so
  // these cases do not depend on that helper.
  int64_t n;
  std::string line;
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.n; }

class ProgressLineTest : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressLineTest, InTheStreamALineOfItsOwn) {
  StringSink sink;
  auto console = Console::ForStream(sink);
  console->ShowProgress(GetParam().n);
  console->Finish();
  EXPECT_EQ(sink.data, GetParam().line + "\r\n");
}

// Row 10 is filled to its last column first, so a ProgressLine that wrote one cell too many or too
// few would change or leave an x.
TEST_P(ProgressLineTest, OnTheScreenOverwritesOnlyItsOwnCellsOfRowTen) {
  TerminalRig rig;
  rig.console->ClearScreen();
  for (int i = 0; i < 9; ++i) ShowBanner(*rig.console);
  ShowAreaLine(*rig.console, std::string(64, 'x'));  // row 10, all 80 columns
  rig.console->ShowProgress(GetParam().n);
  rig.console->Finish();
  std::vector<std::string> rows(9, "QUARL by Quillbrook");
  const std::string& line = GetParam().line;
  // 24 columns of the area line stay in front and the rest stays behind: a line of 31 leaves 25
  // x's, one of 35, as for 9876543210, leaves 21. Either way the row is 80 columns.
  rows.push_back("EXCLUDING AREA: xxxxxxxx" + line + std::string(56 - line.size(), 'x'));
  ExpectScreen(rig.terminal, rows, 11, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, ProgressLineTest,
                         testing::Values(ProgressCase{1, "  *  Processing line  1     *  "},
                                         ProgressCase{0, "  *  Processing line  0     *  "},
                                         ProgressCase{40, "  *  Processing line  40    *  "},
                                         ProgressCase{32767, "  *  Processing line  32767 *  "},
                                         ProgressCase{-32768, "  *  Processing line -32768 *  "},
                                         ProgressCase{123456, "  *  Processing line  123456*  "},
                                         // a longer number just makes the line longer
                                         ProgressCase{1234567, "  *  Processing line  1234567*  "},
                                         ProgressCase{9876543210,
                                                      "  *  Processing line  9876543210*  "}));

TEST(TerminalConsoleTest, ALaterProgressLineOverwritesTheEarlierCellForCell) {
  TerminalRig rig;
  rig.console->ClearScreen();
  rig.console->ShowProgress(1234567);
  rig.console->ShowProgress(99);
  rig.console->Finish();
  // The longer line's last blank, in column 56, is still there: it is a blank.
  ExpectScreen(rig.terminal,
               {"", "", "", "", "", "", "", "", "",
                std::string(24, ' ') + "  *  Processing line  99    *  "},
               11, 1);
}

// A scan nearly always draws the number one above the last, which the console
// makes ready in place; numbers that gain a digit, that jump, fall or turn
// negative must come out the same.
const std::vector<int64_t> kProgressRun = {1,
                                           2,
                                           3,
                                           9,
                                           10,
                                           11,
                                           19,
                                           20,
                                           99,
                                           100,
                                           101,
                                           104,
                                           105,
                                           999,
                                           1000,
                                           999999,
                                           1000000,
                                           1000001,
                                           9999998,
                                           9999999,
                                           10000000,
                                           10000001,
                                           999999999,
                                           1000000000,
                                           12,
                                           13,
                                           0,
                                           1,
                                           -5,
                                           -4,
                                           -1,
                                           0,
                                           32767,
                                           32768,
                                           INT64_MAX - 1,
                                           INT64_MAX,
                                           INT64_MIN,
                                           INT64_MIN + 1,
                                           7,
                                           8};

TEST(StreamConsoleTest, ProgressLinesOfAScanByteForByte) {
  // Pins the helper to written-out texts before it is used to build the expected stream: one
  // number that fills the six digits, one that exceeds them and one with a sign.
  EXPECT_EQ(ProgressLineOf(999999), "  *  Processing line  999999*  ");
  EXPECT_EQ(ProgressLineOf(10000000), "  *  Processing line  10000000*  ");
  EXPECT_EQ(ProgressLineOf(-4), "  *  Processing line -4     *  ");
  StringSink sink;
  auto console = Console::ForStream(sink);
  std::string expected;
  for (int64_t n : kProgressRun) {
    console->ShowProgress(n);
    expected += ProgressLineOf(n) + "\r\n";
  }
  console->Finish();
  EXPECT_EQ(sink.data, expected);
}

// A run of ProgressLines shown at once must be the same bytes as each shown
// in turn: across carries, digits gained, the sign, the end of the numbers,
// and the end of the console's buffer.
struct ProgressRunCase {
  // `first` must be above INT64_MIN, and first + count + 2 must not overflow, because the test
  // shows one line before the run and three after it.
  int64_t first;
  int64_t count;
};

// Makes a failure name the run, such as "10 from 95", in place of the bytes of the struct.
void PrintTo(const ProgressRunCase& c, std::ostream* os) { *os << c.count << " from " << c.first; }

class StreamProgressRunTest : public testing::TestWithParam<ProgressRunCase> {};

// Surrounds the run with the line before it and three after it, so 1 + count + 3 lines are
// expected. With a count of 0 the run adds nothing and the numbers still join up.
TEST_P(StreamProgressRunTest, IsTheLinesOneByOne) {
  const auto [first, count] = GetParam();
  StringSink sink;
  auto console = Console::ForStream(sink);
  WriteText(*console, "before");
  EndLine(*console);
  // The run begins one above a number just shown, the case in which a console may build the next
  // line from the last one.
  console->ShowProgress(first - 1);
  console->ShowProgressRun(first, count);
  console->ShowProgressRun(first + count, 3);
  console->Finish();
  std::string expected = "before\r\n";
  for (int64_t i = 0; i < count + 4; ++i) expected += ProgressLineOf(first - 1 + i) + "\r\n";
  // The sizes are compared first and the text through a plain truth value, so a mismatch does not
  // print both texts; the longest case is over two million bytes.
  ASSERT_EQ(sink.data.size(), expected.size());
  EXPECT_TRUE(sink.data == expected);
}

// 95 to 104 gains a third digit, 991 to 1020 a fourth, and 9999990 to 10000009 an eighth, which
// makes the line itself longer. The negative starts cross zero. The last number shown after
// INT64_MAX - 8 is INT64_MAX - 1. 5000 lines of 33 bytes are 165,000 bytes, more than one buffer.
INSTANTIATE_TEST_SUITE_P(Runs, StreamProgressRunTest,
                         testing::Values(ProgressRunCase{1, 25}, ProgressRunCase{2, 1},
                                         ProgressRunCase{5, 0}, ProgressRunCase{95, 10},
                                         ProgressRunCase{991, 30}, ProgressRunCase{9999990, 20},
                                         ProgressRunCase{-5, 10}, ProgressRunCase{-12, 30},
                                         ProgressRunCase{INT64_MAX - 8, 5},
                                         ProgressRunCase{1, 5000}, ProgressRunCase{123, 70000}));

// The runs of ProgressLines are written by a thread of their own; whatever
// comes between them must still come in the order it was shown, and what
// the console tells (its column) must count the runs before it. Where nobody
// reads the stream the ProgressLines are left out, and the other lines are as
// they would be, with the columns they would have.
class StreamConsoleRunsTest : public testing::TestWithParam<bool> {};

// Each round shows a run; two rounds of every three then put something else behind it, so runs are
// both joined to each other and interrupted.
TEST_P(StreamConsoleRunsTest, ProgressRunsAmongOtherLinesComeInTheOrderShown) {
  const bool discarded = GetParam();
  StringSink sink;
  auto console = discarded ? Console::ForDiscardedStream(sink) : Console::ForStream(sink);
  std::string expected;
  // Adds the lines to the expected text, or nothing on the discarded stream; `n` moves on in both
  // cases, so the two take the same calls.
  auto shown = [&](int64_t first, int64_t count) {
    for (int64_t i = 0; !discarded && i < count; ++i)
      expected += ProgressLineOf(first + i) + "\r\n";
  };
  int64_t n = 1;
  for (int round = 0; round < 300; ++round) {
    // The counts jump about between 1 and 1500: round 40 gives 1 + 1480 = 1481 and round 41 gives
    // 1 + 1517 % 1500 = 18.
    const int64_t count = 1 + (round * 37) % 1500;  // some fill the buffer
    console->ShowProgressRun(n, count);
    shown(n, count);
    n += count;
    if (round % 3 == 0) {
      // Asked straight after a run, when its lines may still be owed: the answer must already be
      // that of the finished lines.
      ASSERT_EQ(console->column(), 0);
      WriteText(*console, "line " + std::to_string(round));
      ASSERT_EQ(console->column(), static_cast<int>(5 + std::to_string(round).size()));
      EndLine(*console);
      expected += "line " + std::to_string(round) + "\r\n";
    } else if (round % 3 == 1) {
      // Leaves a gap in the numbers, so the next line does not continue the run before it and
      // cannot simply be added to its count.
      ++n;  // a line counted but not shown
      console->ShowProgress(n);
      shown(n, 1);
      ++n;
      WriteText(*console, "abc");  // a run after it does not start a line of its own
      ASSERT_EQ(console->column(), 3);
      // On the discarded stream the ProgressLines take their line ends with them, so this text
      // runs straight into the next line written: round 1 and round 3 give "abcline 3". The column
      // is nevertheless 0 after the run, as it would be with the lines written.
      expected += "abc";
      console->ShowProgressRun(n, 2);
      shown(n, 2);
      n += 2;
      ASSERT_EQ(console->column(), 0);
    }
  }
  // Finish has to come before the sink is read, since lines may be owed or buffered until then.
  console->Finish();
  ASSERT_EQ(sink.data.size(), expected.size());
  EXPECT_TRUE(sink.data == expected);
}

// testing::Bool gives false, the stream that shows the lines, and true, the one that leaves them
// out.
INSTANTIATE_TEST_SUITE_P(Streams, StreamConsoleRunsTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Discarded" : "Shown"; });

// A stream whose writes fail after a given number of them.
class FailingSink : public ByteSink {
 public:
  explicit FailingSink(int writes_before) : writes_before_(writes_before) {}
  void Write(std::string_view bytes) override {
    // The count is compared and then lowered: with 1, the first call finds 1 and writes, the
    // second finds 0 and throws. It goes on below zero, so every later write fails too.
    if (writes_before_-- <= 0) throw Error(err::kDeviceIo);
    data.append(bytes);
  }
  std::string data;

 private:
  int writes_before_;
};

// A failure of the stream while a run is written reaches the one who shows
// the lines, as the error it was, and nothing waits for ever.
TEST(StreamConsoleTest, AFailureWhileARunIsWrittenIsThrownToTheCaller) {
  // Covers a failure at the first write, at the second, and after several have gone through.
  for (int writes_before : {0, 1, 3}) {
    FailingSink sink(writes_before);
    auto console = Console::ForStream(sink);
    // Stays 0 if nothing is thrown, which the check below then reports.
    int number = 0;
    try {
      // 200 runs of 1000 lines are 6.6 million bytes. The error may come out of any of these calls
      // or out of Finish, depending on when the failed write is noticed, so both stand inside the
      // try.
      for (int64_t n = 1; n < 200000; n += 1000) console->ShowProgressRun(n, 1000);
      console->Finish();
    } catch (const Error& e) {
      number = e.number();
    }
    EXPECT_EQ(number, err::kDeviceIo) << writes_before;
    // What was written before the failure is whole buffers of the lines.
    std::string expected;
    // Builds lines until they are at least as long as what was written; a write may end in the
    // middle of a line, so the surplus is cut off before comparing. With no successful write both
    // sides are empty.
    for (int64_t n = 1; expected.size() < sink.data.size(); ++n) {
      expected += ProgressLineOf(n) + "\r\n";
    }
    EXPECT_TRUE(sink.data == expected.substr(0, sink.data.size())) << writes_before;
  }
}

TEST(StreamConsoleTest, AProgressRunAfterAnUnfinishedLineKeepsTheWidthRule) {
  StringSink sink;
  auto console = Console::ForStream(sink);
  WriteText(*console, std::string(50, 'x'));
  // The run also goes from one digit to two, so both the line break in front and the carry within
  // the run are checked.
  console->ShowProgressRun(8, 3);  // 50 + 31 columns do not fit: the line ends first
  console->Finish();
  EXPECT_EQ(sink.data, std::string(50, 'x') +
                           "\r\n"
                           "  *  Processing line  8     *  \r\n"
                           "  *  Processing line  9     *  \r\n"
                           "  *  Processing line  10    *  \r\n");
}

TEST(StreamConsoleTest, AProgressLineAfterAnUnfinishedLineKeepsTheWidthRule) {
  StringSink sink;
  auto console = Console::ForStream(sink);
  console->ShowProgress(4);
  WriteText(*console, "abc");
  console->ShowProgress(5);  // 3 + 31 columns fit
  WriteText(*console, std::string(50, 'x'));
  console->ShowProgress(6);  // 50 + 31 do not: the line ends first
  console->ShowProgress(7);
  console->Finish();
  EXPECT_EQ(sink.data,
            "  *  Processing line  4     *  \r\n"
            "abc  *  Processing line  5     *  \r\n" +
                std::string(50, 'x') +
                "\r\n"
                "  *  Processing line  6     *  \r\n"
                "  *  Processing line  7     *  \r\n");
  EXPECT_EQ(console->column(), 0);
}

TEST(TerminalConsoleTest, ProgressLinesOfAScanCellForCell) {
  TerminalRig rig;
  rig.console->ClearScreen();
  for (int i = 0; i < 9; ++i) ShowBanner(*rig.console);
  ShowAreaLine(*rig.console, std::string(64, 'x'));  // row 10, all 80 columns
  for (int64_t n : kProgressRun) {
    // The clock stands still here, so Finish is what puts each number on the terminal before the
    // row is read.
    rig.console->ShowProgress(n);
    rig.console->Finish();
    // The model is overwritten cell for cell: after a longer line, the cells
    // behind a shorter one keep what the longer left, so only the line's own
    // cells are compared.
    std::string row = rig.terminal.Row(10);
    const std::string line = ProgressLineOf(n);
    // The row is ASCII, so bytes and columns agree. The longest number, INT64_MIN, makes a line of
    // 44, and 24 + 44 = 68 still fits in the row.
    EXPECT_EQ(row.substr(0, 24 + line.size()),
              ScreenRow("EXCLUDING AREA: xxxxxxxx" + line).substr(0, 24 + line.size()))
        << n;
    EXPECT_EQ(rig.terminal.cursor_row, 11);
    EXPECT_EQ(rig.terminal.cursor_column, 1);
  }
  // The rows above and below must be untouched after the longest and shortest numbers alike.
  EXPECT_EQ(rig.terminal.Row(9), ScreenRow("QUARL by Quillbrook"));
  EXPECT_EQ(rig.terminal.Row(11), ScreenRow(""));
}

// ---------------------------------------------------------------------------
// Drawing on the terminal

TEST(TerminalConsoleTest, AProgressRunLeavesTheScreenOfTheLinesOneByOne) {
  // Two consoles with clocks of their own that move in step. Their frames may fall at different
  // moments, so it is the final screens that are compared.
  TerminalRig by_runs, one_by_one;
  for (TerminalRig* rig : {&by_runs, &one_by_one}) {
    rig->console->ClearScreen();
    ShowRunLines(*rig->console);
  }
  int64_t n = 1;
  // Includes an empty run and single lines as well as long runs; the counts add up to 1166, which
  // is the number left on row 10.
  for (int64_t count : {1, 7, 0, 3, 40, 1, 9, 100, 1000, 5}) {
    by_runs.console->ShowProgressRun(n, count);
    for (int64_t i = 0; i < count; ++i) one_by_one.console->ShowProgress(n + i);
    n += count;
    ++by_runs.clock.now;
    ++one_by_one.clock.now;
  }
  ShowTrailer(*by_runs.console);
  ShowTrailer(*one_by_one.console);
  by_runs.console->Finish();
  one_by_one.console->Finish();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(by_runs.terminal.Row(row), one_by_one.terminal.Row(row)) << "row " << row;
  }
  // Columns 25 to 55 hold the line; `n` already stands one past the last number shown.
  EXPECT_EQ(by_runs.terminal.Row(10).substr(24, 31), ProgressLineOf(n - 1));
  EXPECT_EQ(by_runs.terminal.cursor_row, one_by_one.terminal.cursor_row);
  EXPECT_EQ(by_runs.terminal.cursor_column, one_by_one.terminal.cursor_column);
  EXPECT_EQ(by_runs.terminal.faults, std::vector<std::string>{});
}

TEST(TerminalConsoleTest, ProgressRunsOfAScanCostFewFrames) {
  TerminalRig rig;
  rig.console->ClearScreen();
  ShowRunLines(*rig.console);
  const int writes_before = rig.terminal.writes;
  // A second of scanning in runs of eight lines: a millisecond every hundred.
  for (int64_t n = 1; n <= 100000; n += 8) {
    // 12,500 runs, the last from 99993 to 100000. The starts are eight apart, so one of them falls
    // into the first eight numbers of each hundred and the clock moves 1000 times.
    rig.console->ShowProgressRun(n, 8);
    if (n % 100 < 8) ++rig.clock.now;
  }
  rig.console->Finish();
  const int frames = rig.terminal.writes - writes_before;
  // At least two frames show that drawing goes on during the scan; the upper bound shows that the
  // rate is limited by time and not by the number of runs.
  EXPECT_GE(frames, 2);
  EXPECT_LE(frames, 40);
  EXPECT_EQ(rig.terminal.Row(10).substr(24, 31), ProgressLineOf(100000));
}

TEST(TerminalConsoleTest, HundredThousandProgressLinesCostFewFramesAndTheLastNumberShows) {
  TerminalRig rig;
  rig.console->ClearScreen();
  ShowRunLines(*rig.console);
  const int writes_before = rig.terminal.writes;
  const size_t bytes_before = rig.terminal.bytes_written;
  // A second of scanning: one millisecond passes every hundred lines.
  for (int n = 1; n <= 100000; ++n) {
    rig.console->ShowProgress(n);
    if (n % 100 == 0) ++rig.clock.now;
  }
  const int frames = rig.terminal.writes - writes_before;
  EXPECT_GE(frames, 2);
  EXPECT_LE(frames, 40);  // about 30 a second
  // Bounds the bytes as well as the frames, so a frame that redrew the whole screen each time
  // would fail even at the right rate.
  EXPECT_LT(rig.terminal.bytes_written - bytes_before, 4000u);

  // Whatever is drawn next shows the last number with it.
  std::string row10_when_trailer_drawn;
  // Catches row 10 in the first write after which the rule is on row 11. Later writes do not
  // replace it, so a last number that arrived only in a later frame would be noticed.
  rig.terminal.on_write = [&](const FakeTerminal& terminal) {
    if (row10_when_trailer_drawn.empty() && terminal.Row(11).starts_with("="))
      row10_when_trailer_drawn = terminal.Row(10);
  };
  ShowTrailer(*rig.console);
  rig.console->Finish();
  EXPECT_EQ(row10_when_trailer_drawn, ScreenRow("EXCLUDING AREA: [T]     "
                                                "  *  Processing line  100000*  "));
  ExpectScreen(rig.terminal, RunScreenWithTrailer("  *  Processing line  100000*  "), 13, 1);
}

TEST(TerminalConsoleTest, WithTheClockStandingStillOnlyTheFirstChangeIsDrawnUntilTheEnd) {
  TerminalRig rig;
  rig.console->ClearScreen();
  // Read after ClearScreen, so whatever the clear has written does not count as a frame of the
  // ProgressLines.
  const int writes_before = rig.terminal.writes;
  for (int n = 1; n <= 1000; ++n) rig.console->ShowProgress(n);
  // The first number is drawn at once; the other 999 change the model and wait, because no time
  // passes.
  EXPECT_EQ(rig.terminal.writes - writes_before, 1);
  EXPECT_EQ(rig.terminal.Row(10),
            ScreenRow(std::string(24, ' ') + "  *  Processing line  1     *  "));
  // Finish draws what is waiting without regard to the clock.
  rig.console->Finish();
  EXPECT_EQ(rig.terminal.Row(10),
            ScreenRow(std::string(24, ' ') + "  *  Processing line  1000  *  "));
}

class CountingClock : public Clock {
 public:
  // Counts the readings, which lets the test bound how often the console asks for the time.
  int64_t NowMillis() override {
    ++looks;
    return now;
  }
  int64_t now = 1000;
  int looks = 0;
};

TEST(TerminalConsoleTest, TheClockIsNotReadForEveryLineYetADueFrameComesSoon) {
  FakeTerminal terminal(25, 80);
  CountingClock clock;
  auto console = Console::ForTerminal(terminal, clock);
  console->ClearScreen();
  for (int n = 1; n <= 100000; ++n) console->ShowProgress(n);
  EXPECT_GE(clock.looks, 1);
  // At most one reading for each hundred lines on average.
  EXPECT_LE(clock.looks, 1000);
  // A frame falls due; it comes within a fraction of a millisecond of
  // scanning, a thousand lines at most.
  clock.now += 100;
  // From here on lines are shown one at a time until a write appears, and `n` is then the number
  // whose line brought the frame out.
  const int writes = terminal.writes;
  int64_t n = 100000;
  while (terminal.writes == writes && n < 101000) console->ShowProgress(++n);
  // The loop also ends at 101000, so staying below it proves that a frame came and that the limit
  // did not stop the loop.
  EXPECT_LT(n, 101000);
  // The frame must show the newest number, not the one that was current when it fell due.
  EXPECT_EQ(terminal.Row(10), ScreenRow(std::string(24, ' ') + ProgressLineOf(n)));
}

TEST(TerminalConsoleTest, LinesThatComeSlowlyAreStillDrawnSoon) {
  TerminalRig rig;
  rig.console->ClearScreen();
  // A line every 10 milliseconds, for a second: a frame is due every fourth
  // line, and comes at the latest about twice as late.
  const int writes = rig.terminal.writes;
  for (int n = 1; n <= 100; ++n) {
    rig.console->ShowProgress(n);
    rig.clock.now += 10;
  }
  // Even a frame at every eighth line only, twice the usual distance, gives 12 in 100 lines. The
  // upper bound is about 30 frames a second and the first one.
  EXPECT_GE(rig.terminal.writes - writes, 12);
  EXPECT_LE(rig.terminal.writes - writes, 31);
}

TEST(TerminalConsoleTest, AFrameDrawsOnlyTheCellsThatChanged) {
  TerminalRig rig;
  rig.console->ClearScreen();
  ShowRunLines(*rig.console);
  rig.console->ShowProgress(1234);
  rig.console->Finish();
  const int glyphs_before = rig.terminal.glyphs;
  // Enough time for the next frame to be due, so the change to 1235 is drawn by ShowProgress
  // itself and not by the Finish below.
  rig.clock.now += 100;
  rig.console->ShowProgress(1235);
  // 1234 and 1235 differ in one cell, and the rest of the line is not sent again.
  EXPECT_EQ(rig.terminal.glyphs - glyphs_before, 1);  // the 5
  rig.console->Finish();
  EXPECT_EQ(rig.terminal.glyphs - glyphs_before, 1);  // nothing changed since
  EXPECT_EQ(rig.terminal.Row(10), ScreenRow("EXCLUDING AREA: [T]     "
                                            "  *  Processing line  1235  *  "));
}

// There is no Finish and the clock does not move: clearing the screen must not use up the frame
// that shows the first line.
TEST(TerminalConsoleTest, TheFirstLineIsShownAtOnce) {
  TerminalRig rig;
  rig.console->ClearScreen();
  ShowBanner(*rig.console);
  EXPECT_EQ(rig.terminal.Row(1), ScreenRow("QUARL by Quillbrook"));
  EXPECT_EQ(rig.terminal.cursor_row, 2);
  EXPECT_EQ(rig.terminal.cursor_column, 1);
}

TEST(TerminalConsoleTest, ClearingClearsWhatTheTerminalShowedBefore) {
  TerminalRig rig;
  // Written past the console, so its model knows nothing of this text. "old text" is on row 25,
  // outside the text area, and the other text runs over column 80 onto row 6; the clear has to
  // remove both.
  rig.terminal.Write("\x1b[25;1Hold text\x1b[5;70Hmore old text");
  rig.console->ClearScreen();
  ShowBanner(*rig.console);
  rig.console->Finish();
  ExpectScreen(rig.terminal, {"QUARL by Quillbrook"}, 2, 1);
}

TEST(TerminalConsoleTest, BytesFromFilesAreDrawnAsGlyphsNeverAsControls) {
  TerminalRig rig;
  rig.console->ClearScreen();
  // The lengths are given because a zero byte would otherwise end the string. CR, LF and backspace
  // show as glyphs and move nothing, so the text stays on one row and the cursor ends on row 2.
  ShowAreaLine(*rig.console, std::string("\x1b[2J\x1b]0;t\x07\r\n\x08", 13) +
                                 std::string("\x00\x7f\xcd\x01\x9b", 5));
  rig.console->Finish();
  ExpectScreen(rig.terminal,
               {"EXCLUDING AREA: \u2190[2J\u2190]0;t\u2022\u266a\u25d9\u25d8 \u2302\u2550"
                "\u263a\u00a2"},
               2, 1);
}

TEST(StreamConsoleTest, BytesFromFilesPassUnchanged) {
  StringSink sink;
  auto console = Console::ForStream(sink);
  // Seven bytes with a zero among them. The stream passes on the escape sequence too, where the
  // terminal console would show its glyphs.
  const std::string entry("\x1b[2J\x00\x7f\xcd", 7);
  ShowAreaLine(*console, entry);
  console->Finish();
  EXPECT_EQ(sink.data, "EXCLUDING AREA: " + entry + "\r\n");
}

TEST(TerminalConsoleTest, ASmallerTerminalShowsWhatFits) {
  // Half the width and four rows short of the text area. A glyph sent beyond column 40 would wrap
  // into a wrong cell, and one beyond the bottom would scroll, which the emulator records.
  TerminalRig rig(20, 40);
  rig.console->ClearScreen();
  ShowRunLines(*rig.console);
  ShowAreaLine(*rig.console, std::string(64, 'x'));
  for (int i = 0; i < 9; ++i) ShowAllAreas(*rig.console);  // down to row 21
  rig.console->Finish();
  // 11 run lines, one of 80 columns and nine more make 21; the terminal shows the first 20, each
  // cut at column 40.
  std::vector<std::string> rows = kRunLines;
  rows.push_back("EXCLUDING AREA: " + std::string(64, 'x'));
  for (int i = 0; i < 9; ++i) rows.push_back("Including all file areas.");
  for (int row = 1; row <= 20; ++row) {
    std::string expected = ScreenRow(rows[row - 1], 40);
    EXPECT_EQ(rig.terminal.Row(row), expected) << "row " << row;
  }
  EXPECT_EQ(rig.terminal.cursor_row, 20);  // the model's cursor is on row 22
  EXPECT_EQ(rig.terminal.cursor_column, 1);
  EXPECT_EQ(rig.terminal.faults, std::vector<std::string>{});
}

TEST(TerminalConsoleTest, AResizedTerminalIsDrawnAfresh) {
  TerminalRig rig(10, 30);
  rig.console->ClearScreen();
  ShowRunLines(*rig.console);
  rig.console->Finish();
  // The new cells are blank and the model has not changed since the last Finish. The next one must
  // notice the new size and draw the cells that were cut off before: row 11, and the ends of lines
  // longer than 30 columns.
  rig.terminal.Resize(25, 80);
  rig.console->Finish();
  ExpectScreen(rig.terminal, kRunLines, 12, 1);
}

TEST(TerminalConsoleTest, AFullRowLeavesTheCursorAtItsEnd) {
  TerminalRig rig;
  // On 100 columns the position after the 80th glyph exists, so this terminal shows where the
  // console really puts the cursor, while the 80-column one holds it at the edge.
  TerminalRig wide(25, 100);
  for (TerminalRig* r : {&rig, &wide}) {
    r->console->ClearScreen();
    // The line is not ended, so the model's cursor has to stay on row 1 behind the last glyph.
    WriteText(*r->console, std::string(80, 'a'));
    r->console->Finish();
    EXPECT_EQ(r->terminal.cursor_row, 1);
    EXPECT_EQ(r->terminal.Row(1).substr(0, 80), std::string(80, 'a'));
    EXPECT_EQ(r->terminal.faults, std::vector<std::string>{});
  }
  EXPECT_EQ(rig.terminal.cursor_column, 80);   // as far as an 80-column terminal goes
  EXPECT_EQ(wide.terminal.cursor_column, 81);  // where the next byte would go
}

struct GlyphCase {
  int byte;
  const char* glyph;
};

TEST(Cp437GlyphTest, ControlBytesAndTheUpperHalfHaveTheirGlyphs) {
  // Byte 0 and byte 32 both show as a blank, while 255 has the no-break space, a character of its
  // own.
  const GlyphCase cases[] = {
      {0, " "},        {1, "\u263a"},   {2, "\u263b"},   {3, "\u2665"},   {7, "\u2022"},
      {8, "\u25d8"},   {9, "\u25cb"},   {10, "\u25d9"},  {13, "\u266a"},  {16, "\u25ba"},
      {26, "\u2192"},  {27, "\u2190"},  {31, "\u25bc"},  {32, " "},       {65, "A"},
      {126, "~"},      {127, "\u2302"}, {128, "\u00c7"}, {155, "\u00a2"}, {158, "\u20a7"},
      {176, "\u2591"}, {179, "\u2502"}, {186, "\u2551"}, {187, "\u2557"}, {196, "\u2500"},
      {201, "\u2554"}, {205, "\u2550"}, {219, "\u2588"}, {224, "\u03b1"}, {225, "\u00df"},
      {227, "\u03c0"}, {248, "\u00b0"}, {254, "\u25a0"}, {255, "\u00a0"},
  };
  for (const GlyphCase& c : cases)
    EXPECT_EQ(Cp437Glyph(static_cast<unsigned char>(c.byte)), c.glyph) << c.byte;
}

// Starts at 1 because byte 0 shares its blank with byte 32 and would fail the check for differing
// glyphs.
TEST(Cp437GlyphTest, EveryGlyphIsOnePrintableCharacterAndAllDiffer) {
  std::set<std::string> seen;
  for (int byte = 1; byte < 256; ++byte) {
    const std::string glyph(Cp437Glyph(static_cast<unsigned char>(byte)));
    // A fresh terminal for each byte keeps the counts apart, and its second column takes a further
    // character without a wrap, which would then show as two glyphs.
    FakeTerminal terminal(1, 2);
    terminal.Write(glyph);
    EXPECT_EQ(terminal.faults, std::vector<std::string>{}) << byte;
    EXPECT_EQ(terminal.glyphs, 1) << byte;
    // insert tells in `second` whether the glyph is new, so a repeated one fails at the later of
    // its two bytes.
    EXPECT_TRUE(seen.insert(glyph).second) << byte;
  }
}

// ---------------------------------------------------------------------------
// The redirected stream

class CountingSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override {
    data.append(bytes);
    // The largest single write shows whether the console keeps to its buffer size.
    largest = std::max(largest, bytes.size());
    ++writes;
  }
  std::string data;
  size_t largest = 0;
  int writes = 0;
};

TEST(StreamConsoleTest, IsBufferedUntilFinishOrAFullBuffer) {
  CountingSink sink;
  auto console = Console::ForStream(sink);
  console->ClearScreen();
  console->PlaceCursor(10, 25);
  ShowBanner(*console);
  // Neither the clear, nor the cursor placement, nor the first 21 bytes of text reach the sink
  // before there is a reason to write.
  EXPECT_EQ(sink.writes, 0);
  std::string expected = "QUARL by Quillbrook\r\n";
  for (int n = 1; n <= 3000; ++n) {
    console->ShowProgress(n);
    std::string digits = std::to_string(n);
    // Built by hand for numbers of up to four digits: the digits and their blanks take six places,
    // so each line is 33 bytes with its line end.
    expected += "  *  Processing line  " + digits + std::string(6 - digits.size(), ' ') + "*  \r\n";
  }
  EXPECT_GE(sink.writes, 1);  // 99,021 bytes do not fit in the buffer
  EXPECT_LT(sink.data.size(), expected.size());
  console->Finish();
  EXPECT_EQ(sink.data, expected);
  // 99,021 bytes need two writes of at most 65536 bytes, so together with the next check the split
  // must be one full buffer and the rest.
  EXPECT_LE(sink.writes, 2);
  EXPECT_LE(sink.largest, 65536u);

  // An item larger than the buffer goes through whole, in order.
  const std::string big(100000, 'q');
  WriteText(*console, "tail ");
  // Put takes the text as it is: no line end comes between it and "tail ", although the two are
  // far wider than a line. The column counts both, 5 + 100000.
  console->Put(big);
  console->Finish();
  EXPECT_EQ(sink.data, expected + "tail " + big);
  EXPECT_EQ(console->column(), 100005);
}

TEST(StreamConsoleTest, ClearingAndPlacingTheCursorWriteNothing) {
  StringSink sink;
  auto console = Console::ForStream(sink);
  console->ClearScreen();
  console->PlaceCursor(10, 25);
  console->Finish();
  EXPECT_EQ(sink.data, "");
  EXPECT_EQ(console->column(), 0);
  // The position is still checked although the stream has no cursor, so a wrong one gives error 5
  // here as well.
  EXPECT_EQ(ErrorOf([&] { console->PlaceCursor(25, 1); }), 5) << "row 25 is off the text area";
}

// ---------------------------------------------------------------------------
// The built program with its output redirected to a file

using testing_util::ListDir;
using testing_util::RunQuarl;
using testing_util::ScratchDir;
using testing_util::WriteFile;

// The screen names error 0, but the program ends with status 2, so a caller can still tell this
// from a complete run. The directory must stay empty.
TEST(RedirectedRunTest, TheEmptyCommandLineShowsTheUsageScreenWithZero) {
  ScratchDir dir;
  testing_util::RunResult run = RunQuarl(dir.path(), {});
  EXPECT_EQ(run.output, StreamOf(ReportLines("* ERROR:  0 -- No file specified")));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
}

TEST(RedirectedRunTest, AMissingConfigurationIsReportedWithoutTheBanner) {
  ScratchDir dir;
  testing_util::RunResult run = RunQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"});
  EXPECT_EQ(run.output, StreamOf(ReportLines("* ERROR:  53 -- File not found.")));
  // Here the status is the error's own number, the one the report shows.
  EXPECT_EQ(run.status, 53);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
}

TEST(RedirectedRunTest, AMissingLogIsReportedAfterTheConfigurationLines) {
  ScratchDir dir;
  // The first line is the board's name and the lines after it are the areas to exclude.
  WriteFile(dir / "QUARL.CFG", "Brackenholmsby BBS\r\n[X]\r\nADULT\r\n");
  // The names are given in small letters and shown in capitals.
  testing_util::RunResult run = RunQuarl(dir.path(), {"activity.log", "bull"});
  std::vector<std::string> lines = {
      "QUARL by Quillbrook",        "BBS NAME   : Brackenholmsby BBS",
      "SCANNING   : ACTIVITY.LOG ", "WRITING TO : BULL.SCR and BULL.BBS",
      "EXCLUDING AREA: [X]",        "EXCLUDING AREA: ADULT",
  };
  for (const std::string& line : ReportLines("* ERROR:  53 -- File not found."))
    lines.push_back(line);
  EXPECT_EQ(run.output, StreamOf(lines));
  EXPECT_EQ(run.status, 53);
  // No bulletin is left behind when the log cannot be opened.
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"QUARL.CFG"});
}

TEST(RedirectedRunTest, TheTwoBadNameTextsDiffer) {
  ScratchDir dir;
  WriteFile(dir / "QUARL.CFG", "Board\r\n");
  // An empty log file that exists, so the second run below fails over its bulletin name and not
  // over the log.
  WriteFile(dir / "LOG", "");
  const std::vector<std::string> head = {"QUARL by Quillbrook", "BBS NAME   : Board"};
  // The log's name is empty.
  std::vector<std::string> lines = head;
  // An empty log name still brings its trailing blank, so two blanks follow the colon.
  for (const std::string& line :
       {std::string("SCANNING   :  "), std::string("WRITING TO : LOG.SCR and LOG.BBS"),
        std::string("Including all file areas.")})
    lines.push_back(line);
  for (const std::string& line : ReportLines("* ERROR:  52 -- Bad file name."))
    lines.push_back(line);
  // The bulletin has a usual name here, so the error is that of the log: 52, with the text in
  // small letters.
  testing_util::RunResult run = RunQuarl(dir.path(), {"", "LOG"});
  EXPECT_EQ(run.output, StreamOf(lines));
  EXPECT_EQ(run.status, 52);
  // An empty bulletin: its name is ".SCR".
  lines = head;
  for (const std::string& line :
       {std::string("SCANNING   : LOG "), std::string("WRITING TO : .SCR and .BBS"),
        std::string("Including all file areas.")})
    lines.push_back(line);
  for (const std::string& line : ReportLines("* ERROR:  64 -- Bad File Name."))
    lines.push_back(line);
  // With the names the other way round the bulletin is at fault: number 64, whose text differs
  // from that of 52 only in its capitals.
  run = RunQuarl(dir.path(), {"LOG", ""});
  EXPECT_EQ(run.output, StreamOf(lines));
  EXPECT_EQ(run.status, 64);
}

TEST(RedirectedRunTest, ACompleteRunShowsEachProgressLineThenTheTrailer) {
  ScratchDir dir;
  // No areas follow the name, so the run says that it includes all of them.
  WriteFile(dir / "QUARL.CFG", "Board\r\n");
  WriteFile(dir / "LOG", "first\r\nsecond\r\nthird\r\n");
  testing_util::RunResult run = RunQuarl(dir.path(), {"log", "b"});
  // Each of the three log lines gives a ProgressLine of its own in the file, and a status of 0
  // marks the complete run.
  EXPECT_EQ(run.output,
            StreamOf({"QUARL by Quillbrook", "BBS NAME   : Board", "SCANNING   : LOG ",
                      "WRITING TO : B.SCR and B.BBS", "Including all file areas.",
                      "  *  Processing line  1     *  ", "  *  Processing line  2     *  ",
                      "  *  Processing line  3     *  ", kRule, kCredit}));
  EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace quarl
