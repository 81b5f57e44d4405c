// The built program on a real terminal: it runs in an 80 x 25 tmux pane on a
// server of the test's own, and the pane's rows and cursor are read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

#include "console_expected.h"
#include "test_util.h"

namespace quarl {
namespace {

using console_expected::ErrorLine;
using console_expected::kCredit;
using console_expected::kRule;
using console_expected::ReportLines;
using testing_util::ScratchDir;
using testing_util::WriteFile;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// What the pane showed when the program had ended.
struct PaneResult {
  std::vector<std::string> rows;  // 25 rows, trailing blanks dropped
  std::string cursor;             // "x,y", counted from 0
  int status = -1;
  std::string bytes;  // what the program sent to the terminal, when asked for
};

class TmuxTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
    static int servers = 0;
    socket_ = "quarl-test-" + std::to_string(::getpid()) + "-" + std::to_string(++servers);
    WriteFile(control_ / "tmux.conf", "set -g status off\n");
  }

  void TearDown() override {
    if (started_) Tmux("kill-server");
  }

  // A command on this test's own server; its standard output.
  std::string Tmux(const std::string& command) {
    const std::string line = "env -u TMUX LC_ALL=C.UTF-8 tmux -L " + socket_ + " -f " +
                             Quoted((control_ / "tmux.conf").string()) + " " + command +
                             " 2>/dev/null";
    std::string output;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
      ::pclose(pipe);
    }
    return output;
  }

  // Runs the program in `dir_` with `args` in a fresh 80 x 25 pane and waits
  // until it has ended. With `record`, the bytes it sent are kept too.
  PaneResult Run(const std::vector<std::string>& args, bool record = false) {
    const std::string control = control_.path().string();
    std::string command = Quoted(QUARL_BINARY);
    for (const std::string& arg : args) command += " " + Quoted(arg);
    // The program starts once the pane is ready; after it has ended, a pane
    // title is set: tmux handles the bytes of a pane in order, so once the
    // title shows, every byte of the program has reached the screen.
    WriteFile(control_ / "run.sh",
              "while [ ! -e " + Quoted(control + "/go") + " ]; do sleep 0.01; done\n" + "cd " +
                  Quoted(dir_.path().string()) + " || exit 1\n" + command + "\n" + "echo $? > " +
                  Quoted(control + "/status") + "\n" + "printf '\\033]2;quarl-ended\\033\\\\'\n" +
                  "exec sleep 600\n");
    Tmux("new-session -d -s quarl -x 80 -y 25 " + Quoted("sh " + Quoted(control + "/run.sh")));
    started_ = true;
    if (record) {
      Tmux("pipe-pane -t quarl " + Quoted("cat > " + Quoted(control + "/bytes") + "; touch " +
                                          Quoted(control + "/bytes.done")));
    }
    WriteFile(control_ / "go", "");

    PaneResult result;
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
      ended = Tmux("display -p -t quarl '#{pane_title}'") == "quarl-ended\n";
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "the program did not end within 30 seconds";

    std::istringstream capture(Tmux("capture-pane -p -t quarl"));
    for (std::string row; std::getline(capture, row);) result.rows.push_back(TrimRight(row));
    result.rows.resize(25);
    result.cursor = Tmux("display -p -t quarl '#{cursor_x},#{cursor_y}'");
    if (!result.cursor.empty() && result.cursor.back() == '\n') result.cursor.pop_back();
    result.status = std::atoi(testing_util::ReadFile(control_ / "status").c_str());

    if (record) {
      Tmux("pipe-pane -t quarl");  // closes the pipe: the recorder ends
      for (int i = 0; i < 3000 && !testing_util::Exists(control_ / "bytes.done"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      result.bytes = testing_util::ReadFile(control_ / "bytes");
      const std::string title = "\x1b]2;quarl-ended\x1b\\";
      if (result.bytes.ends_with(title)) result.bytes.resize(result.bytes.size() - title.size());
    }
    return result;
  }

  // The rows the pane must show: `lines` from row 1, blank rows after them.
  static std::vector<std::string> Rows(const std::vector<std::string>& lines) {
    std::vector<std::string> rows;
    for (const std::string& line : lines) rows.push_back(TrimRight(line));
    rows.resize(25);
    return rows;
  }

  ScratchDir dir_;      // where the program runs
  ScratchDir control_;  // the pane's script and what it leaves
  std::string socket_;
  bool started_ = false;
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
