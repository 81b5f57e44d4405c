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
  bool discarded = false;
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

// ---------------------------------------------------------------------------
// The run log of --log: one line for each line of standard error and one for
// a complete run, each after the local date and time; added to, never emptied.

constexpr char kStamp[] = "2026-12-24 00:05:00 ";
// The line end of the run log on the fake system, whose text files end
// their lines as Unix's do.
const std::string kEnd = "\n";

TEST(RunLogTest, ACompleteRunAddsWhatItWrote) {
  FakeSystem system;
  LayBoard(system);
  system.disk.files["run.log"] = "an older line\n";
  EXPECT_EQ(RunOnSystem(system, {"--log", "run.log", "LOG", "BULL"}), 0);
  EXPECT_EQ(system.error, "");
  EXPECT_EQ(system.disk.files["run.log"],
            "an older line\n"
            "2026-12-24 00:05:00 quarl: BULL.SCR and BULL.BBS: 1 downloads and 0 uploads of "
            "12-23-26" +
                kEnd);
  // A second run adds its own line.
  EXPECT_EQ(RunOnSystem(system, {"LOG", "--date", "12-22-26", "BULL", "--log=run.log"}), 0);
  EXPECT_EQ(system.disk.files["run.log"],
            "an older line\n"
            "2026-12-24 00:05:00 quarl: BULL.SCR and BULL.BBS: 1 downloads and 0 uploads of "
            "12-23-26" +
                kEnd +
                "2026-12-24 00:05:00 quarl: BULL.SCR and BULL.BBS: 0 downloads and 0 uploads of "
                "12-22-26" +
                kEnd);
}

TEST(RunLogTest, WarningsAndAFailureAreAddedAsStandardErrorSaysThem) {
  FakeSystem system;
  system.disk.files["QUARL.CFG"] = "Board\r\n\r\n";
  EXPECT_EQ(RunOnSystem(system, {"--log", "L", "LOG", "BULL"}), 53);
  const std::string warning =
      "quarl: warning: QUARL.CFG: line 2 is blank and leaves out every transfer\n";
  ASSERT_TRUE(system.error.starts_with(warning)) << system.error;
  const std::string failure = system.error.substr(warning.size());
  EXPECT_TRUE(failure.starts_with("quarl: LOG: ") && failure.ends_with(" (error 53)\n")) << failure;
  const auto ended = [](std::string line) { return line.substr(0, line.size() - 1) + kEnd; };
  EXPECT_EQ(system.disk.files["L"], kStamp + ended(warning) + kStamp + ended(failure));
  // With warnings, a complete run adds them before its own line.
  LayBoard(system);
  system.disk.files["QUARL.CFG"] = "Board\r\n \r\n";
  system.disk.files.erase("L");
  system.error.clear();
  EXPECT_EQ(RunOnSystem(system, {"--log", "L", "LOG", "BULL"}), 0);
  EXPECT_EQ(system.disk.files["L"],
            std::string(kStamp) +
                "quarl: warning: QUARL.CFG: line 2 is blank and leaves out every transfer" + kEnd +
                kStamp + "quarl: BULL.SCR and BULL.BBS: 0 downloads and 0 uploads of 12-23-26" +
                kEnd);
}

TEST(RunLogTest, TheEmptyCommandLineIsAddedButAUsageErrorIsNoRun) {
  FakeSystem system;
  EXPECT_EQ(RunOnSystem(system, {"--log", "L"}), 2);
  EXPECT_EQ(system.disk.files["L"],
            std::string(kStamp) +
                "quarl: no file specified; usage: quarl [OPTION]... <activity log> <bulletin>" +
                kEnd);
  system.disk.files.clear();
  EXPECT_EQ(RunOnSystem(system, {"--log", "L", "LOG"}), 2);
  EXPECT_EQ(system.disk.files.count("L"), 0u);
}

TEST(RunLogTest, ALogThatCannotBeWrittenIsAWarningAndChangesNothingElse) {
  FakeSystem system;
  LayBoard(system);
  system.append_fails = 13;
  EXPECT_EQ(RunOnSystem(system, {"--log", "/var/log/quarl.log", "LOG", "BULL"}), 0);
  EXPECT_EQ(system.error, "quarl: warning: /var/log/quarl.log: the system's words for 13\n");
  EXPECT_NE(system.disk.files["BULL.BBS"].find("* A.ZIP          Downloaded \r\n"),
            std::string::npos);
  // A failed run keeps its status.
  system.error.clear();
  system.disk.files.erase("LOG");
  EXPECT_EQ(RunOnSystem(system, {"--log", "L", "LOG", "BULL"}), 53);
  EXPECT_TRUE(system.error.ends_with(" (error 53)\nquarl: warning: L: the system's words for 13\n"))
      << system.error;
}

// A system whose text files end their lines with CR LF, and whose screen
// wants the program's own texts so too and within 80 columns: DOS's ways.
struct DosLikeSystem : FakeSystem {
  std::string_view TextFileLineEnd() override { return "\r\n"; }
  bool TextsAsOnTheScreen() override { return texts_as_on_the_screen; }
  bool texts_as_on_the_screen = true;
};

TEST(TextLineEndTest, ARunLogEndsItsLinesAsTheSystemsTextFilesDo) {
  DosLikeSystem system;
  system.texts_as_on_the_screen = false;  // as on Windows
  LayBoard(system);
  EXPECT_EQ(RunOnSystem(system, {"--log", "L", "LOG", "BULL"}), 0);
  EXPECT_EQ(system.disk.files["L"], std::string(kStamp) +
                                        "quarl: BULL.SCR and BULL.BBS: 1 downloads and 0 uploads "
                                        "of 12-23-26\r\n");
  EXPECT_EQ(RunOnSystem(system, {"--version"}), 0);
  EXPECT_EQ(system.output.substr(system.output.size() - 12), "quarl " QUARL_VERSION "\n");
}

TEST(TextLineEndTest, OnDosEveryTextEndsWithCrLfAndTheUsageHasALineOfItsOwn) {
  DosLikeSystem system;
  EXPECT_EQ(RunOnSystem(system, {"--version"}), 0);
  EXPECT_EQ(system.output, "quarl " QUARL_VERSION "\r\n");
  system.output.clear();
  EXPECT_EQ(RunOnSystem(system, {"--help"}), 0);
  EXPECT_EQ(system.output.find('\n'), system.output.find("\r\n") + 1);
  size_t lone = 0;
  for (size_t at = 0; (at = system.output.find('\n', at)) != std::string::npos; ++at) {
    lone += system.output[at - 1] != '\r';
  }
  EXPECT_EQ(lone, 0u) << system.output;
  EXPECT_EQ(RunOnSystem(system, {"LOG"}), 2);
  EXPECT_EQ(system.error,
            "quarl: expected two names, the activity log and the bulletin, but got 1\r\n"
            "usage: quarl [OPTION]... <activity log> <bulletin>\r\n");
  system.error.clear();
  system.disk.files["QUARL.CFG"] = "Board\r\n";
  EXPECT_EQ(RunOnSystem(system, {"NOSUCH.LOG", "BULL"}), 53);
  EXPECT_TRUE(system.error.starts_with("quarl: NOSUCH.LOG: ") &&
              system.error.ends_with(" (error 53)\r\n"))
      << system.error;
}

// ---------------------------------------------------------------------------
// A quiet run: nothing on standard output, on a terminal or not; standard
// error, the status and the files as without it.

TEST(QuietRunTest, WritesNothingToStandardOutputAndWaitsForNoKey) {
  for (const bool terminal : {false, true}) {
    FakeSystem system;
    system.terminal = terminal;
    LayBoard(system);
    EXPECT_EQ(RunOnSystem(system, {"-q", "LOG", "BULL"}), 0);
    EXPECT_EQ(system.output, "");
    EXPECT_EQ(system.frames, "");
    EXPECT_EQ(system.error, "");
    EXPECT_NE(system.disk.files["BULL.BBS"].find("* A.ZIP          Downloaded \r\n"),
              std::string::npos);
    system.disk.files.erase("LOG");
    EXPECT_EQ(RunOnSystem(system, {"LOG", "--quiet", "BULL"}), 53);
    EXPECT_EQ(system.output, "");
    EXPECT_EQ(system.frames, "");
    EXPECT_TRUE(system.error.starts_with("quarl: LOG: ")) << system.error;
  }
}

// ---------------------------------------------------------------------------
// The help and the version that could not be written say so and fail.

TEST(HelpNotWrittenTest, SaysSoOnStandardErrorAndExitsOne) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"}}) {
    FakeSystem system;
    system.output_fails = 28;
    EXPECT_EQ(RunOnSystem(system, args), 1);
    EXPECT_EQ(system.error, "quarl: standard output: the system's words for 28\n");
  }
  FakeSystem system;
  EXPECT_EQ(RunOnSystem(system, {"--version"}), 0);
  EXPECT_EQ(system.output, "quarl " QUARL_VERSION "\n");
  EXPECT_EQ(system.error, "");
}

}  // namespace
}  // namespace quarl
