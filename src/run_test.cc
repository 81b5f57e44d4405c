/*
 * Checks a run from its command line to its exit status. Table rows go through PrepareCommandLine
 * and then SplitCommandLine, as the second takes what the first gives, and fixed dates go through
 * ReportDate. The sequence tests either call RunSequence in this process, with a disk that writes
 * for real but fails each commit, or start the binary; both work in a scratch directory whose
 * files decide the outcome.
 */
#include "run.h"

#include <gtest/gtest.h>

#include <ostream>

#include "error.h"
#include "test_util.h"

namespace quarl {
namespace {

struct CommandLineCase {
  std::vector<std::string> args;
  std::string line;      // the prepared command line
  std::string log_path;  // its two halves
  std::string bulletin_base;
};

// The arguments as given: {"activity.log", "bull"}.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
  *os << "{";
  for (size_t i = 0; i < c.args.size(); ++i)
    *os << (i > 0 ? ", " : "") << testing_util::Escaped(c.args[i]);
  *os << "}";
}

class CommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, PreparesAndSplits) {
  const CommandLineCase& c = GetParam();
  std::string line = PrepareCommandLine(c.args);
  EXPECT_EQ(line, c.line);
  // The split takes the prepared line, not the arguments. The first blank stays with the log path:
  // "A  B" gives "A " and " B". With no blank the log path is empty and the whole line is the
  // bulletin base.
  CommandLineParts parts = SplitCommandLine(line);
  EXPECT_EQ(parts.log_path, c.log_path);
  EXPECT_EQ(parts.bulletin_base, c.bulletin_base);
}

// The rows pin that arguments are joined by one blank, that blanks at the front go but one at the
// end stays, that only ASCII letters are raised (the byte E4 is kept), that a tab is no blank, and
// that a CR ends the line.
const CommandLineCase kCommandLineCases[] = {
    {{}, "", "", ""},
    {{"   "}, "", "", ""},
    {{"", ""}, "", "", ""},  // two empty arguments join to one blank
    {{"activity.log", "bull"}, "ACTIVITY.LOG BULL", "ACTIVITY.LOG ", "BULL"},
    {{"ACTIVITY.LOG"}, "ACTIVITY.LOG", "", "ACTIVITY.LOG"},
    {{"A  B"}, "A  B", "A ", " B"},
    {{"A", "B", "MORE"}, "A B MORE", "A ", "B MORE"},
    {{"A "}, "A ", "A ", ""},
    {{"  a", "b "}, "A B ", "A ", "B "},
    {{"A\tB"}, "A\tB", "", "A\tB"},
    {{"A", "B\rC"}, "A B", "A ", "B"},
    {{"\xe4x", "y"}, "\xe4X Y", "\xe4X ", "Y"},
    {{"--help"}, "--HELP", "", "--HELP"},
};

INSTANTIATE_TEST_SUITE_P(Table, CommandLineTest, testing::ValuesIn(kCommandLineCases));

TEST(ReportDateTest, IsMonthDayAndTwoDigitYear) {
  EXPECT_EQ(ReportDate(1994, 3, 5), "03-05-94");
  EXPECT_EQ(ReportDate(2001, 1, 1), "01-01-01");
  EXPECT_EQ(ReportDate(2026, 12, 23), "12-23-26");
  // Only the last two digits of the year are kept, so 2100 gives 00.
  EXPECT_EQ(ReportDate(2100, 10, 31), "10-31-00");
}

}  // namespace
}  // namespace quarl

// The run with a disk whose bulletins cannot be put in place at the end.
namespace quarl {
namespace {

class CommitFailsDisk : public FileSystem {
 public:
  Location Locate(std::string_view name, bool for_output) override {
    return PosixFileSystem().Locate(name, for_output);
  }
  std::unique_ptr<ByteSource> OpenInput(const Location& where) override {
    return PosixFileSystem().OpenInput(where);
  }
  std::unique_ptr<OutputFile> OpenOutput(const Location& where) override {
    return std::make_unique<FailingCommit>(PosixFileSystem().OpenOutput(where));
  }

 private:
  class FailingCommit : public OutputFile {
   public:
    explicit FailingCommit(std::unique_ptr<OutputFile> real) : real_(std::move(real)) {}
    void Write(std::string_view bytes) override { real_->Write(bytes); }
    // The real output is discarded first, so nothing written reaches the final name and an older
    // file there stays; the failure is told by the returned number, not by an exception.
    int Commit() override {
      real_->Discard();
      return err::kDiskFull;
    }
    void Discard() noexcept override { real_->Discard(); }

   private:
    std::unique_ptr<OutputFile> real_;
  };
};

// Runs the sequence in `dir` with the console written to a string.
struct InProcessRun {
  int status;
  std::string console;
};
InProcessRun RunIn(const std::filesystem::path& dir, FileSystem& fs, std::string_view line,
                   bool with_key_wait, int* keys_waited) {
  // The names on the command line are relative, so the run needs `dir` as the current path; that
  // path belongs to the whole process and is put back afterwards.
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  StringSink out;
  std::unique_ptr<Console> console = Console::ForStream(out);
  RunEnvironment env{fs, *console, "12-23-26", nullptr};
  // Left unset, wait_for_key is empty, which stands for a run without a terminal.
  if (with_key_wait) env.wait_for_key = [keys_waited] { ++*keys_waited; };
  int status = RunSequence(line, env);
  std::filesystem::current_path(previous);
  return {status, out.data};
}

TEST(RunSequenceTest, AFailureWhileClosingIsReportedOnOneLineWithStatus255) {
  testing_util::ScratchDir dir;
  testing_util::WriteFile(dir / "QUARL.CFG", "Board\r\n");
  testing_util::WriteFile(dir / "LOG", "--\r\n");
  testing_util::WriteFile(dir / "B.SCR", "old colour\r\n");
  testing_util::WriteFile(dir / "B.BBS", "old plain\r\n");
  CommitFailsDisk disk;
  int keys = 0;
  InProcessRun run = RunIn(dir.path(), disk, "LOG B", true, &keys);
  EXPECT_EQ(run.status, 255);
  const std::string tail = std::string(78, '=') +
                           "\r\n" +  // the trailer, then the line for the failure
                           "Written by Quillbrook ==> Brackenholmsby BBS ";
  ASSERT_NE(run.console.find(tail), std::string::npos) << run.console;
  EXPECT_TRUE(
      run.console.ends_with("\r\n* ERROR:  61 -- An unexpected FATAL error has occurred.\r\n"
                            "Hit any key to return to system\r\n"))
      << run.console;
  EXPECT_EQ(keys, 1);
  // Both old bulletins keep their text and the listing below holds no leftover, since each commit
  // ended in a discard.
  EXPECT_EQ(testing_util::ReadFile(dir / "B.SCR"), "old colour\r\n");
  EXPECT_EQ(testing_util::ReadFile(dir / "B.BBS"), "old plain\r\n");
  EXPECT_EQ(testing_util::ListDir(dir.path()),
            (std::vector<std::string>{"B.BBS", "B.SCR", "LOG", "QUARL.CFG"}));
}

TEST(RunSequenceTest, WithoutATerminalTheCloseFailureWaitsForNoKey) {
  testing_util::ScratchDir dir;
  testing_util::WriteFile(dir / "QUARL.CFG", "Board\r\n");
  testing_util::WriteFile(dir / "LOG", "");
  CommitFailsDisk disk;
  int keys = 0;
  InProcessRun run = RunIn(dir.path(), disk, "LOG B", false, &keys);
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(
      run.console.ends_with("\r\n* ERROR:  61 -- An unexpected FATAL error has occurred.\r\n"))
      << run.console;
  EXPECT_EQ(keys, 0);
  EXPECT_FALSE(testing_util::Exists(dir / "B.SCR"));
}

TEST(RunSequenceTest, ExitStatusesOfTheBinary) {
  testing_util::ScratchDir dir;
  // The order counts, as files are added between the runs: no arguments, no QUARL.CFG, no log
  // name, no LOG, then success.
  EXPECT_EQ(testing_util::RunQuarl(dir.path(), {}).status, 2);
  EXPECT_EQ(testing_util::RunQuarl(dir.path(), {"LOG", "B"}).status, 53);  // no QUARL.CFG
  testing_util::WriteFile(dir / "QUARL.CFG", "Board\r\n");
  EXPECT_EQ(testing_util::RunQuarl(dir.path(), {"LOG"}).status, 52);  // no blank: no log name
  EXPECT_EQ(testing_util::RunQuarl(dir.path(), {"LOG", "B"}).status, 53);
  testing_util::WriteFile(dir / "LOG", "");
  EXPECT_EQ(testing_util::RunQuarl(dir.path(), {"LOG", "B"}).status, 0);
  // The line is split at its first blank, so the third argument joins the bulletin's name: "LOG B
  // C" writes "B C.SCR".
  EXPECT_EQ(testing_util::RunQuarl(dir.path(), {"LOG", "B", "C"}).status, 0);
  EXPECT_TRUE(testing_util::Exists(dir / "B C.SCR"));
}

}  // namespace
}  // namespace quarl
