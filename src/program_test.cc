// The program on a system of the tests' own: everything the run needs of the
// system comes through System, and what the program adds of its own (the
// size of a terminal that does not tell it) holds for every system.
#include "program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "disk_test_util.h"
#include "error.h"

namespace quarl {
namespace {

class FakeSystem : public System {
 public:
  FileSystem& Disk() override { return disk; }
  bool InputIsTerminal() override { return terminal; }
  bool OutputIsTerminal() override { return terminal; }
  bool ErrorIsTerminal() override { return false; }
  bool OutputIsDiscarded() override { return discarded; }
  void WriteOutput(std::string_view bytes) override { output.append(bytes); }
  void WriteError(std::string_view bytes) override { error.append(bytes); }
  void WriteTerminal(std::string_view frame) override { frames.append(frame); }
  bool TerminalSize(int*, int*) override { return false; }
  void WaitForKey() override {}
  int64_t NowMillis() override { return now += 1000; }
  std::chrono::year_month_day Today() override { return std::chrono::year{2026} / 12 / 23; }
  void InstallSignalHandlers() override { ++signal_installs; }
  std::string Message(int code) override {
    return "the system's words for " + std::to_string(code);
  }

  testing_util::MemoryFileSystem disk;
  bool terminal = false;
  bool discarded = false;
  std::string output, error, frames;
  int64_t now = 0;
  int signal_installs = 0;
};

// A log with one caller of the fake system's day, who downloads one file.
void LayBoard(FakeSystem& system) {
  system.disk.files["QUARL.CFG"] = "Board\r\n";
  system.disk.files["LOG"] =
      "16.00 TOBIAS WREN [25] Logged on at 9600 bps 12-23-26\r\n"
      "16.01 * File [A.ZIP] d [A] Games\r\n";
}

TEST(ProgramTest, TheRunUsesTheSystemItIsGiven) {
  FakeSystem system;
  LayBoard(system);
  EXPECT_EQ(RunOnSystem(system, {"LOG", "BULL"}), 0);
  EXPECT_EQ(system.signal_installs, 1);
  EXPECT_TRUE(system.output.starts_with("QUARL by ")) << system.output;
  EXPECT_EQ(system.error, "");
  EXPECT_EQ(system.frames, "");
  const std::string& plain = system.disk.files["BULL.BBS"];
  EXPECT_NE(plain.find(" 12-23-26\r\n"), std::string::npos) << plain;  // the system's day
  EXPECT_NE(plain.find("* A.ZIP          Downloaded \r\n"), std::string::npos) << plain;
}

// Where standard output is thrown away the progress lines are not made; the
// other lines and the bulletins are as on any stream.
TEST(ProgramTest, OnTheNullDeviceTheProgressLinesAloneAreLeftOut) {
  FakeSystem shown, discarded;
  LayBoard(shown);
  LayBoard(discarded);
  discarded.discarded = true;
  EXPECT_EQ(RunOnSystem(shown, {"LOG", "BULL"}), 0);
  EXPECT_EQ(RunOnSystem(discarded, {"LOG", "BULL"}), 0);
  const std::string progress =
      "  *  Processing line  1     *  \r\n  *  Processing line  2     *  \r\n";
  const size_t at = shown.output.find(progress);
  ASSERT_NE(at, std::string::npos) << shown.output;
  EXPECT_EQ(discarded.output,
            shown.output.substr(0, at) + shown.output.substr(at + progress.size()));
  EXPECT_EQ(discarded.disk.files["BULL.BBS"], shown.disk.files["BULL.BBS"]);
  EXPECT_EQ(discarded.disk.files["BULL.SCR"], shown.disk.files["BULL.SCR"]);
  EXPECT_EQ(discarded.error, shown.error);
}

// A failure the system gave a code for is told in the system's own words.
class RefusingDisk : public testing_util::MemoryFileSystem {
 public:
  Location Locate(std::string_view name, bool for_output) override {
    if (ShownName(name) == "LOG") throw Error(err::kDeviceIo, "LOG", 5);
    return MemoryFileSystem::Locate(name, for_output);
  }
};

TEST(ProgramTest, AFailureIsToldInTheSystemsWords) {
  struct Refusing : FakeSystem {
    FileSystem& Disk() override { return refusing; }
    RefusingDisk refusing;
  } system;
  system.refusing.files["QUARL.CFG"] = "Board\r\n";
  EXPECT_EQ(RunOnSystem(system, {"LOG", "BULL"}), 57);
  EXPECT_EQ(system.error, "quarl: LOG: the system's words for 5 (error 57)\n");
}

// The frames for a terminal that cannot tell its size are those of the
// 25 x 80 screen: drawn, and never placed beyond it.
TEST(ProgramTest, ATerminalThatDoesNotTellItsSizeIsTwentyFiveByEighty) {
  FakeSystem system;
  system.terminal = true;
  LayBoard(system);
  EXPECT_EQ(RunOnSystem(system, {"LOG", "BULL"}), 0);
  EXPECT_EQ(system.output, "");
  EXPECT_NE(system.frames.find("QUARL by "), std::string::npos) << system.frames;
  int placements = 0;
  for (size_t at = system.frames.find("\x1b["); at != std::string::npos;
       at = system.frames.find("\x1b[", at + 2)) {
    int row = 0, column = 0;
    if (std::sscanf(system.frames.c_str() + at, "\x1b[%d;%dH", &row, &column) != 2) continue;
    ++placements;
    EXPECT_TRUE(row >= 1 && row <= 25 && column >= 1 && column <= 80) << row << ";" << column;
  }
  EXPECT_GT(placements, 0);
}

}  // namespace
}  // namespace quarl
