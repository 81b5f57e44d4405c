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
  void WriteOutput(std::string_view bytes) override { output.append(bytes); }
  void WriteError(std::string_view bytes) override { error.append(bytes); }
  int WriteOutputWhole(std::string_view bytes) override {
    output.append(bytes);
    return output_fails;
  }
  int AppendToFile(const std::string& name, std::string_view bytes) override {
    if (append_fails != 0) return append_fails;
    disk.files[name].append(bytes);
    return 0;
  }
  void WriteTerminal(std::string_view frame) override { frames.append(frame); }
  bool TerminalSize(int*, int*) override { return false; }
  void WaitForKey() override {}
  int64_t NowMillis() override { return now += 1000; }
  std::chrono::year_month_day Today() override { return std::chrono::year{2026} / 12 / 23; }
  std::string LocalTime() override { return "2026-12-24 00:05:00"; }
  void InstallSignalHandlers() override { ++signal_installs; }
  std::string Message(int code) override {
    return "the system's words for " + std::to_string(code);
  }

  testing_util::MemoryFileSystem disk;
  bool terminal = false;
  int output_fails = 0, append_fails = 0;  // the codes the system gives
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
