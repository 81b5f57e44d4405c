// The built program on a real terminal: it runs in an 80 x 25 tmux pane on a
// server of the test's own, and the pane's rows and cursor are read back.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "console_test_util.h"
#include "report.h"
#include "test_util.h"
#include "tmux_test_util.h"

namespace quarl {
namespace {

using console_expected::ErrorLine;
using console_expected::kCredit;
using console_expected::kRule;
using console_expected::ReportLines;
using testing_util::PaneResult;
using testing_util::ScratchDir;
using testing_util::TmuxPane;
using testing_util::TrimRight;
using testing_util::WriteFile;

class TmuxTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is missing";
  }

  // Runs the program in `dir_` with `args` in a fresh pane.
  PaneResult Run(const std::vector<std::string>& args, bool record = false) {
    return pane_.Run(dir_.path(), args, record);
  }

  // The rows the pane must show: `lines` from row 1, blank rows after them.
  static std::vector<std::string> Rows(const std::vector<std::string>& lines) {
    std::vector<std::string> rows;
    for (const std::string& line : lines) rows.push_back(TrimRight(line));
    rows.resize(TmuxPane::kRows);
    return rows;
  }

  ScratchDir dir_;  // where the program runs
  TmuxPane pane_;
};

TEST_F(TmuxTest, TheEmptyCommandLineShowsTheReportFromRowOne) {
  PaneResult pane = Run({});
  EXPECT_EQ(pane.rows, Rows(ReportLines(ErrorLine("0", "No file specified"))));
  EXPECT_EQ(pane.cursor, "0,23");  // the start of row 24
  EXPECT_EQ(pane.status, 2);
}

// The report fills rows 1 to 23; the line that names the file is written at
// the cursor on row 24, and its line end scrolls the text area by one row.
TEST_F(TmuxTest, AMissingConfigurationShowsTheReportWithoutTheBannerAndNamesTheFileBelow) {
  PaneResult pane = Run({"activity.log", "bull"});
  std::vector<std::string> lines = ReportLines(ErrorLine("53", "File not found."));
  lines.erase(lines.begin());  // scrolled away
  lines.push_back("quarl: QUARL.CFG: No such file or directory (error 53)");
  EXPECT_EQ(pane.rows, Rows(lines));
  EXPECT_EQ(pane.cursor, "0,23");  // the start of row 24
  EXPECT_EQ(pane.status, 53);
}

TEST_F(TmuxTest, ARunWithSevenAreasAndAFewLogLines) {
  WriteFile(dir_ / "QUARL.CFG",
            "Brackenholmsby BBS\r\n[X]\r\nADULT\r\n[R]\r\nPersonal File Area\r\n[S]\r\n[T]\r\n"
            "GAMES\r\n");
  WriteFile(dir_ / "ACTIVITY.LOG", "first line\r\nsecond line\r\nthird line\r\nfourth line\r\n");
  PaneResult pane = Run({"activity.log", "bull"});
  EXPECT_EQ(pane.rows, Rows({
                           "QUARL by Quillbrook",
                           "BBS NAME   : Brackenholmsby BBS",
                           "SCANNING   : ACTIVITY.LOG ",
                           "WRITING TO : BULL.SCR and BULL.BBS",
                           "EXCLUDING AREA: [X]",
                           "EXCLUDING AREA: ADULT",
                           "EXCLUDING AREA: [R]",
                           "EXCLUDING AREA: Personal File Area",
                           "EXCLUDING AREA: [S]",
                           // the ProgressLine over columns 25 to 55 of this area's row
                           "EXCLUDING AREA: [T]       *  Processing line  4     *",
                           kRule,  // over the last area's line
                           kCredit,
                       }));
  EXPECT_EQ(pane.cursor, "0,12");
  EXPECT_EQ(pane.status, 0);
}

// A quiet run on a terminal draws nothing, clears nothing and waits for no
// key: what the pane shows is standard error's line alone.
TEST_F(TmuxTest, AQuietRunShowsOnlyStandardErrorsLine) {
  WriteFile(dir_ / "QUARL.CFG", "Board\r\n");
  PaneResult pane = Run({"-q", "activity.lg", "bull"}, true);
  EXPECT_EQ(pane.rows, Rows({"quarl: activity.lg: No such file or directory (error 53)"}));
  EXPECT_EQ(pane.cursor, "0,1");
  EXPECT_EQ(pane.status, 53);
  EXPECT_EQ(pane.bytes.find("\x1b[2J"), std::string::npos) << pane.bytes;
}

// A terminal smaller than the screen shows its top-left corner only, which
// would hide the rows below the trailer: the failed run's line is written
// after the last frame instead, below the rows the terminal shows, which
// scroll up to make room for it.
TEST_F(TmuxTest, OnASmallTerminalTheFailedRunsLineFollowsTheScreen) {
  WriteFile(dir_ / "QUARL.CFG", "Board\r\n");
  PaneResult pane = pane_.Run(dir_.path(), {"activity.lg", "bull"}, false, 20, 60);
  std::vector<std::string> lines = {
      "QUARL by Quillbrook", "BBS NAME   : Board", "SCANNING   : ACTIVITY.LG ",
      "WRITING TO : BULL.SCR and BULL.BBS", "Including all file areas."};
  for (const std::string& line : ReportLines(ErrorLine("53", "File not found."))) {
    lines.push_back(line);
  }
  // 28 lines and the cursor's empty row: the screen's text area has
  // scrolled by five, and the terminal shows its rows 1 to 20, cut to 60
  // columns. The line's own line end and the one before it scroll those by
  // two more.
  std::vector<std::string> rows;
  for (size_t i = 5 + 2; i < 5 + 20; ++i) rows.push_back(TrimRight(lines[i].substr(0, 60)));
  rows.push_back("quarl: activity.lg: No such file or directory (error 53)");
  rows.push_back("");
  EXPECT_EQ(pane.rows, rows);
  EXPECT_EQ(pane.cursor, "0,19");
  EXPECT_EQ(pane.status, 53);
}

// Standard output and standard error are one terminal: the line of standard
// error is drawn on the screen below the trailer, once, and nothing of it
// reaches the terminal outside the screen's own drawing.
TEST_F(TmuxTest, AFailedRunNamesTheFileBelowTheTrailerOnTheSameTerminal) {
  WriteFile(dir_ / "QUARL.CFG", "Board\r\n");
  PaneResult pane = Run({"activity.lg", "bull"}, true);
  std::vector<std::string> lines = {
      "QUARL by Quillbrook", "BBS NAME   : Board", "SCANNING   : ACTIVITY.LG ",
      "WRITING TO : BULL.SCR and BULL.BBS", "Including all file areas."};
  for (const std::string& line : ReportLines(ErrorLine("53", "File not found."))) {
    lines.push_back(line);
  }
  lines.push_back("quarl: activity.lg: No such file or directory (error 53)");
  // 29 lines and the cursor's empty row: the text area has scrolled by six.
  lines.erase(lines.begin(), lines.begin() + 6);
  EXPECT_EQ(pane.rows, Rows(lines));
  EXPECT_EQ(pane.cursor, "0,23");
  EXPECT_EQ(pane.status, 53);
  const size_t first = pane.bytes.find("quarl:");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(pane.bytes.find("quarl:", first + 1), std::string::npos) << pane.bytes;
}

// A blank line of QUARL.CFG is warned of below the trailer, where it breaks
// no row of the run; a failure's line comes after the warnings.
TEST_F(TmuxTest, WarningsAreShownBelowTheTrailerBeforeTheFailedRunsLine) {
  WriteFile(dir_ / "QUARL.CFG", "Board\r\n\r\n[X]\r\n \r\n");
  WriteFile(dir_ / "ACTIVITY.LOG", "first line\r\nsecond line\r\n");
  PaneResult pane = Run({"activity.log", "bull"});
  const std::string warning = " is blank and leaves out every transfer";
  EXPECT_EQ(pane.rows, Rows({
                           "QUARL by Quillbrook",
                           "BBS NAME   : Board",
                           "SCANNING   : ACTIVITY.LOG ",
                           "WRITING TO : BULL.SCR and BULL.BBS",
                           "EXCLUDING AREA:",
                           "EXCLUDING AREA: [X]",
                           "EXCLUDING AREA:",
                           "",
                           "",
                           std::string(24, ' ') + "  *  Processing line  2     *",
                           kRule,
                           kCredit,
                           "quarl: warning: QUARL.CFG: line 2" + warning,
                           "quarl: warning: QUARL.CFG: line 4" + warning,
                       }));
  EXPECT_EQ(pane.cursor, "0,14");
  EXPECT_EQ(pane.status, 0);

  TmuxPane failing;
  std::filesystem::remove(dir_ / "ACTIVITY.LOG");
  pane = failing.Run(dir_.path(), {"activity.log", "bull"});
  std::vector<std::string> lines = {"QUARL by Quillbrook",
                                    "BBS NAME   : Board",
                                    "SCANNING   : ACTIVITY.LOG ",
                                    "WRITING TO : BULL.SCR and BULL.BBS",
                                    "EXCLUDING AREA:",
                                    "EXCLUDING AREA: [X]",
                                    "EXCLUDING AREA:"};
  for (const std::string& line : ReportLines(ErrorLine("53", "File not found."))) {
    lines.push_back(line);
  }
  lines.push_back("quarl: warning: QUARL.CFG: line 2" + warning);
  lines.push_back("quarl: warning: QUARL.CFG: line 4" + warning);
  lines.push_back("quarl: activity.log: No such file or directory (error 53)");
  lines.erase(lines.begin(), lines.begin() + static_cast<long>(lines.size() - 23));
  EXPECT_EQ(pane.rows, Rows(lines));
  EXPECT_EQ(pane.cursor, "0,23");
  EXPECT_EQ(pane.status, 53);
}

// The help is the same text on a terminal as in a file: nothing cleared,
// nothing drawn, the terminal's own line ends.
TEST_F(TmuxTest, TheHelpIsPlainTextOnATerminalToo) {
  PaneResult pane = Run({"--help"}, true);
  std::string expected;
  std::vector<std::string> lines;
  std::istringstream help(HelpText(false));
  for (std::string line; std::getline(help, line);) {
    expected += line + "\r\n";  // the terminal turns each LF into CR LF
    lines.push_back(line);
  }
  EXPECT_EQ(pane.bytes, expected);
  EXPECT_EQ(pane.rows, Rows(lines));
  EXPECT_EQ(pane.status, 0);
}

TEST_F(TmuxTest, AHundredThousandLinesCostTheTerminalFewBytes) {
  WriteFile(dir_ / "QUARL.CFG", "Board\r\n");
  std::string log;
  for (int i = 0; i < 100000; ++i) log += "a line of the log\r\n";
  WriteFile(dir_ / "ACTIVITY.LOG", log);
  PaneResult pane = Run({"activity.log", "bull"}, true);
  EXPECT_EQ(pane.rows,
            Rows({"QUARL by Quillbrook", "BBS NAME   : Board", "SCANNING   : ACTIVITY.LOG ",
                  "WRITING TO : BULL.SCR and BULL.BBS", "Including all file areas.", "", "", "", "",
                  std::string(24, ' ') + "  *  Processing line  100000*  ", kRule, kCredit}));
  EXPECT_EQ(pane.cursor, "0,12");
  EXPECT_EQ(pane.status, 0);
  // As a stream of lines the ProgressLines alone would be 100,000 x 33 bytes.
  std::cout << "bytes sent to the terminal for 100,000 log lines: " << pane.bytes.size() << "\n";
  RecordProperty("terminal_bytes", std::to_string(pane.bytes.size()));
  EXPECT_GT(pane.bytes.size(), 0u);
  EXPECT_LT(pane.bytes.size(), 100000u);
}

}  // namespace
}  // namespace quarl
