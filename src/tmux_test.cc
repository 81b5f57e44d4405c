// The built program on a real terminal: it runs in an 80 x 25 tmux pane on a
// server of the test's own, and the pane's rows and cursor are read back.
#include <gtest/gtest.h>

#include <iostream>

#include "console_test_util.h"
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

TEST_F(TmuxTest, AMissingConfigurationShowsTheReportWithoutTheBanner) {
  PaneResult pane = Run({"activity.log", "bull"});
  EXPECT_EQ(pane.rows, Rows(ReportLines(ErrorLine("53", "File not found."))));
  EXPECT_EQ(pane.cursor, "0,23");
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

// Standard output and standard error are one terminal: the report is on the
// screen, and no line of standard error follows it.
TEST_F(TmuxTest, AFailedRunSaysNothingMoreOnTheSameTerminal) {
  PaneResult pane = Run({"activity.log", "bull"}, true);
  EXPECT_EQ(pane.rows, Rows(ReportLines(ErrorLine("53", "File not found."))));
  EXPECT_EQ(pane.cursor, "0,23");
  EXPECT_EQ(pane.status, 53);
  EXPECT_EQ(pane.bytes.find("quarl:"), std::string::npos) << pane.bytes;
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
