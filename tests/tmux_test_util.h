// The built program on a real terminal, for the tests: an 80 x 25 tmux pane on
// a server of the pane's own, whose rows and cursor are read back once the
// program has ended.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace quarl::testing_util {

// `text` as one word for the shell.
inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// What the pane showed when the program had ended.
struct PaneResult {
  std::vector<std::string> rows;  // 25 rows, trailing blanks dropped
  std::string cursor;             // "x,y", counted from 0
  int status = -1;                // the program's exit status
  std::string bytes;              // what the program sent to the terminal, when recorded
};

// One pane for one run of the program. Its server listens on a socket in the
// pane's own scratch directory, which no other pane of this process or any
// other shares, so that tests running side by side never meet; the destructor
// ends that server and no other, and the socket goes with the directory.
class TmuxPane {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  static bool Available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

  TmuxPane() { WriteFile(control_ / "tmux.conf", "set -g status off\n"); }
  ~TmuxPane() {
    if (started_) Tmux("kill-server");
  }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // A command to this pane's server; its standard output.
  std::string Tmux(const std::string& command) {
    const std::string line =
        "env -u TMUX LC_ALL=C.UTF-8 tmux -S " + ShellQuoted((control_ / "tmux.socket").string()) +
        " -f " + ShellQuoted((control_ / "tmux.conf").string()) + " " + command + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
      ::pclose(pipe);
    }
    return output;
  }

  // Runs the program in `dir` with `args` and waits until it has ended; a
  // pane runs it once. With `record`, the bytes it sent to the terminal are
  // kept too. The pane is 80 x 25 unless `rows` and `columns` say otherwise.
  PaneResult Run(const std::filesystem::path& dir, const std::vector<std::string>& args,
                 bool record = false, int rows = kRows, int columns = kColumns) {
    const std::string control = control_.path().string();
    std::string command = ShellQuoted(QUARL_BINARY);
    for (const std::string& arg : args) command.append(" ").append(ShellQuoted(arg));
    // The program starts once the pane is ready (and recorded); after it has
    // ended, a pane title is set: tmux handles the bytes of a pane in order,
    // so once the title shows, every byte of the program has reached the
    // screen.
    WriteFile(control_ / "run.sh",
              "while [ ! -e " + ShellQuoted(control + "/go") + " ]; do sleep 0.01; done\n" + "cd " +
                  ShellQuoted(dir.string()) + " || exit 1\n" + command + "\n" + "echo $? > " +
                  ShellQuoted(control + "/status") + "\n" + "printf '\\033]2;" + kEndedTitle +
                  "\\033\\\\'\n" + "exec sleep 600\n");
    Tmux("new-session -d -s quarl -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
         " " + ShellQuoted("sh " + ShellQuoted(control + "/run.sh")));
    started_ = true;
    if (record) {
      Tmux("pipe-pane -t quarl " + ShellQuoted("cat > " + ShellQuoted(control + "/bytes") +
                                               "; touch " + ShellQuoted(control + "/bytes.done")));
    }
    WriteFile(control_ / "go", "");

    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
      ended = Tmux("display -p -t quarl '#{pane_title}'") == std::string(kEndedTitle) + "\n";
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "the program did not end within 30 seconds";

    PaneResult result;
    std::istringstream capture(Capture());
    for (std::string row; std::getline(capture, row);) result.rows.push_back(TrimRight(row));
    result.rows.resize(static_cast<size_t>(rows));
    result.cursor = Tmux("display -p -t quarl '#{cursor_x},#{cursor_y}'");
    if (!result.cursor.empty() && result.cursor.back() == '\n') result.cursor.pop_back();
    result.status = std::atoi(ReadFile(control_ / "status").c_str());

    if (record) {
      Tmux("pipe-pane -t quarl");  // closes the pipe: the recorder ends
      for (int i = 0; i < 3000 && !Exists(control_ / "bytes.done"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      result.bytes = ReadFile(control_ / "bytes");
      const std::string title = std::string("\x1b]2;") + kEndedTitle + "\x1b\\";
      if (result.bytes.ends_with(title)) result.bytes.resize(result.bytes.size() - title.size());
    }
    return result;
  }

  // The pane's text as tmux shows it, one line a row; with `attributes`, with
  // the escape sequences of any colour or other attribute on the screen.
  std::string Capture(bool attributes = false) {
    return Tmux(std::string("capture-pane -p ") + (attributes ? "-e " : "") + "-t quarl");
  }

 private:
  static constexpr const char* kEndedTitle = "quarl-ended";

  ScratchDir control_;  // the server's socket, the pane's script and what it leaves
  bool started_ = false;
};

}  // namespace quarl::testing_util
