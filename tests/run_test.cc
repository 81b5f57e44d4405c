#include "run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <ostream>

#include "console_test_util.h"
#include "error.h"
#include "posix/the_system.h"
#include "report.h"
#include "test_util.h"
#include "write_behind.h"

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
  CommandLineParts parts = SplitCommandLine(line);
  EXPECT_EQ(parts.log_path, c.log_path);
  EXPECT_EQ(parts.bulletin_base, c.bulletin_base);
}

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

}  // namespace
}  // namespace quarl

// The run with a disk whose bulletins cannot be put in place at the end.
namespace quarl {
namespace {

class CommitFailsDisk : public FileSystem {
 public:
  Location Locate(std::string_view name, bool for_output) override {
    return posix::TheSystem().Disk().Locate(name, for_output);
  }
  std::unique_ptr<ByteSource> OpenInput(const Location& where) override {
    return posix::TheSystem().Disk().OpenInput(where);
  }
  std::unique_ptr<OutputFile> OpenOutput(const Location& where) override {
    return std::make_unique<FailingCommit>(posix::TheSystem().Disk().OpenOutput(where));
  }

 private:
  class FailingCommit : public OutputFile {
   public:
    explicit FailingCommit(std::unique_ptr<OutputFile> real) : real_(std::move(real)) {}
    void Write(std::string_view bytes) override { real_->Write(bytes); }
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
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  StringSink out;
  std::unique_ptr<Console> console = Console::ForStream(out);
  RunEnvironment env{fs, *console, "12-23-26", nullptr};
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
  const std::string tail = console_expected::kRule +
                           "\r\n" +  // the trailer, then the line for the failure
                           console_expected::kCreditLead;
  ASSERT_NE(run.console.find(tail), std::string::npos) << run.console;
  EXPECT_TRUE(
      run.console.ends_with("\r\n* ERROR:  61 -- An unexpected FATAL error has occurred.\r\n"
                            "Hit any key to return to system\r\n"))
      << run.console;
  EXPECT_EQ(keys, 1);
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
  EXPECT_EQ(testing_util::RunQuarl(dir.path(), {}).status, 2);
  EXPECT_EQ(testing_util::RunQuarl(dir.path(), {"LOG", "B"}).status, 53);  // no QUARL.CFG
  testing_util::WriteFile(dir / "QUARL.CFG", "Board\r\n");
  EXPECT_EQ(testing_util::RunQuarl(dir.path(), {"LOG"}).status, 2);  // one name
  EXPECT_EQ(testing_util::RunQuarl(dir.path(), {"LOG", "B"}).status, 53);
  testing_util::WriteFile(dir / "LOG", "");
  EXPECT_EQ(testing_util::RunQuarl(dir.path(), {"LOG", "B"}).status, 0);
  EXPECT_EQ(testing_util::RunQuarl(dir.path(), {"LOG", "B", "C"}).status, 2);  // three
  EXPECT_FALSE(testing_util::Exists(dir / "B C.SCR"));
}

}  // namespace
}  // namespace quarl

// The arguments as a sysop gives them on Unix.
namespace quarl {
namespace {

using testing_util::RunQuarl;
using testing_util::RunResult;
using testing_util::ScratchDir;
using testing_util::WriteFile;

struct ArgumentsCase {
  std::vector<std::string> args;
  bool empty;  // the empty command line
  std::string log_path;
  std::string bulletin_base;
};

void PrintTo(const ArgumentsCase& c, std::ostream* os) {
  *os << "{";
  for (size_t i = 0; i < c.args.size(); ++i)
    *os << (i > 0 ? ", " : "") << testing_util::Escaped(c.args[i]);
  *os << "}";
}

class ArgumentsTest : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(ArgumentsTest, NameTheLogAndTheBulletin) {
  const ArgumentsCase& c = GetParam();
  const std::optional<CommandLineParts> parts = PartsOfArguments(c.args);
  ASSERT_EQ(!parts, c.empty);
  if (c.empty) return;
  EXPECT_EQ(parts->log_path, c.log_path);
  EXPECT_EQ(parts->bulletin_base, c.bulletin_base);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentsTest,
    testing::Values(
        // Two: each names one file, whole.
        ArgumentsCase{{"activity.log", "bull"}, false, "ACTIVITY.LOG ", "BULL"},
        ArgumentsCase{{"/srv/my bbs/activity.log", "/srv/my bbs/bull"},
                      false,
                      "/SRV/MY BBS/ACTIVITY.LOG ",
                      "/SRV/MY BBS/BULL"},
        ArgumentsCase{{"  a", " b "}, false, "  A ", " B "},
        ArgumentsCase{{"A\tB", "C"}, false, "A\tB ", "C"},
        ArgumentsCase{{"a\rx", "b\ry"}, false, "A ", "B"},
        ArgumentsCase{{"LOG", "  "}, false, "LOG ", "  "},
        ArgumentsCase{{"  ", "B"}, false, "   ", "B"}, ArgumentsCase{{"", "B"}, false, " ", "B"},
        ArgumentsCase{{"-h", "bull"}, false, "-H ", "BULL"},
        ArgumentsCase{{"  ", " "}, true, "", ""}, ArgumentsCase{{"", ""}, true, "", ""},
        ArgumentsCase{{" \rx", "\r"}, true, "", ""},
        // Any other number: one command line.
        ArgumentsCase{{}, true, "", ""}, ArgumentsCase{{"   "}, true, "", ""},
        ArgumentsCase{{"a b"}, false, "A ", "B"}, ArgumentsCase{{"--help"}, false, "", "--HELP"},
        ArgumentsCase{{"my", "bbs/log", "bull"}, false, "MY ", "BBS/LOG BULL"}));

struct ErrorLineCase {
  int number;
  std::string file;
  int system_error;
  std::string line;
};

class StandardErrorLineTest : public testing::TestWithParam<ErrorLineCase> {};

TEST_P(StandardErrorLineTest, NamesTheFileAndTheReason) {
  const ErrorLineCase& c = GetParam();
  EXPECT_EQ(StandardErrorLine(c.number, c.file, c.system_error), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StandardErrorLineTest,
    testing::Values(
        ErrorLineCase{53, "QUARL.CFG", ENOENT,
                      "quarl: QUARL.CFG: No such file or directory (error 53)\n"},
        ErrorLineCase{75, "BULL.SCR", EACCES, "quarl: BULL.SCR: Permission denied (error 75)\n"},
        ErrorLineCase{62, "QUARL.CFG", 0,
                      "quarl: QUARL.CFG: An unexpected FATAL error has occurred. (error 62)\n"},
        ErrorLineCase{64, "BULL+1.SCR", 0, "quarl: BULL+1.SCR: Bad File Name. (error 64)\n"},
        ErrorLineCase{52, "", 0, "quarl: Bad file name. (error 52)\n"},
        ErrorLineCase{7, "", 0, "quarl: out of memory (error 7)\n"},
        ErrorLineCase{7, "ACTIVITY.LOG", ENOMEM, "quarl: ACTIVITY.LOG: out of memory (error 7)\n"},
        // Control codes of a name: each as \xHH, the line one line.
        ErrorLineCase{64, "BU\nLL.SCR", 0, "quarl: BU\\x0ALL.SCR: Bad File Name. (error 64)\n"},
        ErrorLineCase{64, "\x1b[2J\a\x01\x1f\x7f.SCR", 0,
                      "quarl: \\x1B[2J\\x07\\x01\\x1F\\x7F.SCR: Bad File Name. (error 64)\n"},
        ErrorLineCase{64, "\r\x80\xff.BBS", 0,
                      "quarl: \\x0D\x80\xff.BBS: Bad File Name. (error 64)\n"}));

// The program's own reason, where its rule refused what the system would
// have done, stands for the system's message.
TEST(ErrorLineReasonTest, TheRulesOwnReasonComesFirst) {
  EXPECT_EQ(
      StandardErrorLine(75, "/srv/bbs/b/BULL.SCR", 0, {}, "symbolic link owned by another user"),
      "quarl: /srv/bbs/b/BULL.SCR: symbolic link owned by another user (error 75)\n");
}

TEST(HelpAndVersionTest, AskedForTheyReadNoFileAndSucceed) {
  for (const char* ask : {"--help", "-h"}) {
    ScratchDir dir;  // no QUARL.CFG: none is needed
    const RunResult run = RunQuarl(dir.path(), {ask});
    EXPECT_EQ(run.status, 0) << ask;
    // The help text as it is, with no screen cleared before it.
    EXPECT_EQ(run.output, HelpText(false)) << ask;
    EXPECT_EQ(run.error, "") << ask;
    EXPECT_EQ(testing_util::ListDir(dir.path()), std::vector<std::string>{}) << ask;
  }
  ScratchDir dir;
  const RunResult run = RunQuarl(dir.path(), {"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "quarl " QUARL_VERSION "\n");
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(testing_util::ListDir(dir.path()), std::vector<std::string>{});
}

TEST(HelpAndVersionTest, BesideOtherArgumentsTheyAreStillOptionsAndOnlyAfterDashDashNames) {
  ScratchDir dir;
  WriteFile(dir / "QUARL.CFG", "Board\r\n");
  // Compared before upper-casing: "--HELP" is no option that QUARL knows.
  RunResult run = RunQuarl(dir.path(), {"--HELP"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.error,
            "quarl: unknown option '--HELP'; usage: quarl [OPTION]... <activity log> "
            "<bulletin>\n");
  run = RunQuarl(dir.path(), {"-h", "bull"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, HelpText(false));
  run = RunQuarl(dir.path(), {"--version", "bull"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "quarl " QUARL_VERSION "\n");
  // After "--" they are names, upper-cased as names are on the console:
  // "-h" is the log, which standard error names as typed.
  run = RunQuarl(dir.path(), {"--", "-h", "bull"});
  EXPECT_EQ(run.status, 53);
  EXPECT_NE(run.output.find("SCANNING   : -H \r\n"), std::string::npos);
  EXPECT_EQ(run.error, "quarl: -h: No such file or directory (error 53)\n");
  run = RunQuarl(dir.path(), {"--", "--version", "bull"});
  EXPECT_EQ(run.status, 53);
  EXPECT_EQ(run.error, "quarl: --version: No such file or directory (error 53)\n");
  // One name is too few.
  run = RunQuarl(dir.path(), {"--", "--HELP"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.error,
            "quarl: expected two names, the activity log and the bulletin, but got 1; usage: "
            "quarl [OPTION]... <activity log> <bulletin>\n");
  EXPECT_EQ(testing_util::ListDir(dir.path()), std::vector<std::string>{"QUARL.CFG"});
}

// What cron mails when the console goes to /dev/null.
TEST(StandardErrorTest, SaysWhichFileFailedAndWhy) {
  ScratchDir dir;
  RunResult run = RunQuarl(dir.path(), {});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.error,
            "quarl: no file specified; usage: quarl [OPTION]... <activity log> <bulletin>\n");

  run = RunQuarl(dir.path(), {"activity.log", "bull"});
  EXPECT_EQ(run.status, 53);
  EXPECT_EQ(run.error, "quarl: QUARL.CFG: No such file or directory (error 53)\n");

  // The line rules found the fault, not the system: what they found.
  WriteFile(dir / "QUARL.CFG", "");
  run = RunQuarl(dir.path(), {"activity.log", "bull"});
  EXPECT_EQ(run.status, 62);
  EXPECT_EQ(run.error,
            "quarl: QUARL.CFG: the file is empty; its first line must name the board (error 62)\n");

  std::filesystem::create_directory(dir / "LOGS");
  WriteFile(dir / "QUARL.CFG", "Board\n");
  run = RunQuarl(dir.path(), {"logs", "bull"});
  EXPECT_EQ(run.status, 75);
  EXPECT_EQ(run.error, "quarl: LOGS: Is a directory (error 75)\n");
  std::filesystem::remove(dir / "LOGS");

  testing_util::LaySampleBoard(dir.path());
  run = RunQuarl(dir.path(), {"activity.lg", "bull"});
  EXPECT_EQ(run.status, 53);
  // A file not there is named as it was typed.
  EXPECT_EQ(run.error, "quarl: activity.lg: No such file or directory (error 53)\n");

  run = RunQuarl(dir.path(), {"activity.log", "bull+1"});
  EXPECT_EQ(run.status, 64);
  EXPECT_EQ(run.error, "quarl: BULL+1.SCR: a file's name may not hold \"+\" (error 64)\n");

  WriteFile(dir / "BULL.SCR", "old\r\n");
  ::chmod((dir / "BULL.SCR").c_str(), 0444);
  run = RunQuarl(dir.path(), {"activity.log", "bull"});
  EXPECT_EQ(run.status, 75);
  EXPECT_EQ(run.error, "quarl: BULL.SCR: Permission denied (error 75)\n");
  ::chmod((dir / "BULL.SCR").c_str(), 0644);

  // A limit of 512 bytes on the size of a file: the bulletins are written
  // only when the files are closed, and there it fails.
  run = RunQuarl(dir.path(),
                 {"-c", std::string("ulimit -f 1 && exec ") + QUARL_BINARY + " activity.log bull"},
                 "/bin/sh");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.error, "quarl: BULL.SCR: File too large (error 75)\n");
  EXPECT_EQ(testing_util::ReadFile(dir / "BULL.SCR"), "old\r\n");

  run = RunQuarl(dir.path(), {"activity.log", "bull"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.error, "");
}

TEST(StandardErrorTest, ACloseFailureNamesTheBulletinInTheRun) {
  ScratchDir dir;
  WriteFile(dir / "QUARL.CFG", "Board\r\n");
  WriteFile(dir / "LOG", "");
  CommitFailsDisk disk;
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  StringSink out, error;
  std::unique_ptr<Console> console = Console::ForStream(out);
  RunEnvironment env{disk, *console, "12-23-26", nullptr, &error};
  EXPECT_EQ(RunSequence("LOG B", env), 255);
  std::filesystem::current_path(previous);
  EXPECT_EQ(error.data, "quarl: B.SCR: An unexpected FATAL error has occurred. (error 61)\n");
}

// A disk on which reading the log asks for more memory than there is.
class NoMemoryDisk : public FileSystem {
 public:
  Location Locate(std::string_view name, bool for_output) override {
    return posix::TheSystem().Disk().Locate(name, for_output);
  }
  std::unique_ptr<ByteSource> OpenInput(const Location&) override { throw std::bad_alloc(); }
  std::unique_ptr<OutputFile> OpenOutput(const Location& where) override {
    return posix::TheSystem().Disk().OpenOutput(where);
  }
};

// Where the system names what a run short of memory lacks, the line says
// that instead of "out of memory"; a reason of the failure's own, or the
// system's message for its error, still comes first.
TEST(StandardErrorTest, RunningOutOfMemoryNamesWhatTheSystemSaysIsMissing) {
  ScratchDir dir;
  WriteFile(dir / "QUARL.CFG", "Board\r\n");
  WriteFile(dir / "LOG", "");
  NoMemoryDisk disk;
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  StringSink out, error, plain_error;
  std::unique_ptr<Console> console = Console::ForStream(out);
  RunEnvironment env{disk, *console, "12-23-26", nullptr, &error};
  env.out_of_memory_reason = "out of memory: no HIMEM.SYS";
  EXPECT_EQ(RunSequence("LOG B", env), 7);
  std::unique_ptr<Console> plain_console = Console::ForStream(out);
  RunEnvironment plain{disk, *plain_console, "12-23-26", nullptr, &plain_error};
  EXPECT_EQ(RunSequence("LOG B", plain), 7);
  std::filesystem::current_path(previous);
  EXPECT_EQ(error.data, "quarl: out of memory: no HIMEM.SYS (error 7)\n");
  EXPECT_EQ(plain_error.data, "quarl: out of memory (error 7)\n");
  EXPECT_EQ(ReasonOf(Error(err::kOutOfMemory, "LOG", ENOMEM), env), "");
  EXPECT_EQ(ReasonOf(Error(err::kOutOfMemory, "LOG", 0, "its own"), env), "its own");
  EXPECT_EQ(ReasonOf(Error(err::kFileNotFound, "LOG"), env), "");
}

// Standard error is the console's screen: the line goes onto the console
// after the close failure's own line, before the key is waited for, and not
// to standard error a second time.
TEST(StandardErrorTest, OnOneScreenACloseFailureIsNamedBelowItBeforeTheKeyIsAsked) {
  ScratchDir dir;
  WriteFile(dir / "QUARL.CFG", "Board\r\n\r\n");
  WriteFile(dir / "LOG", "");
  CommitFailsDisk disk;
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  StringSink out, error;
  std::unique_ptr<Console> console = Console::ForStream(out);
  RunEnvironment env{disk, *console, "12-23-26", nullptr, &error};
  std::string shown_at_key;
  env.wait_for_key = [&] { shown_at_key = out.data; };
  env.errors_on_screen = true;
  EXPECT_EQ(RunSequence("LOG B", env), 255);
  std::filesystem::current_path(previous);
  const std::string tail = console_expected::kCredit +
                           "\r\n"
                           "quarl: warning: QUARL.CFG: line 2 is blank and leaves out every "
                           "transfer\r\n"
                           "* ERROR:  61 -- An unexpected FATAL error has occurred.\r\n"
                           "quarl: B.SCR: An unexpected FATAL error has occurred. (error 61)\r\n"
                           "Hit any key to return to system";
  EXPECT_TRUE(shown_at_key.ends_with(tail)) << shown_at_key;
  EXPECT_TRUE(out.data.ends_with(tail + "\r\n")) << out.data;
  EXPECT_EQ(error.data, "");
}

// On one screen the empty command line's usage screen says enough; a usage
// error, which shows no screen, is still told on standard error.
TEST(StandardErrorTest, OnOneScreenTheEmptyCommandLineSaysNothingMore) {
  FileSystem& disk = posix::TheSystem().Disk();
  StringSink out, error;
  std::unique_ptr<Console> console = Console::ForStream(out);
  RunEnvironment env{disk, *console, "12-23-26", nullptr, &error};
  env.errors_on_screen = true;
  EXPECT_EQ(RunProgram({}, env), 2);
  EXPECT_EQ(error.data, "");
  EXPECT_TRUE(out.data.ends_with(console_expected::kCredit + "\r\n"));
  StringSink out2;
  std::unique_ptr<Console> unused = Console::ForStream(out2);
  RunEnvironment wrong{disk, *unused, "12-23-26", nullptr, &error};
  wrong.errors_on_screen = true;
  EXPECT_EQ(RunProgram({"--bogus"}, wrong), 2);
  EXPECT_EQ(error.data,
            "quarl: unknown option '--bogus'; usage: quarl [OPTION]... <activity log> "
            "<bulletin>\n");
  unused->Finish();
  EXPECT_EQ(out2.data, "");
}

}  // namespace
}  // namespace quarl

// The bulletins are written while the log is read. What the run shows and
// leaves must not tell: a write that fails during the scan is reported as
// if it had failed after it, and a device gets its bytes after the scan.
namespace quarl {
namespace {

// A disk of three names: QUARL.CFG, LOG and the bulletins B.SCR and B.BBS.
// The log comes a few bytes at a time and may end in a read error; the
// bulletins' writes may fail from a given one on, or from the first after
// the log's end; every read of the log and write of a bulletin is noted.
class ScriptedDisk : public FileSystem {
 public:
  std::string log;
  bool log_fails_at_end = false;
  int fail_write = 0;           // the number of the first write that fails; 0 none
  bool fail_after_end = false;  // the first write after the log's end fails
  bool bulletins_are_devices = false;
  // The bulletins take their bytes in blocks, from a thread of their own, as
  // files on the disk do; their writes are then not among the events.
  bool bulletins_take_blocks = false;
  std::vector<std::string> events;  // "read", "write B.SCR <bytes>"
  std::vector<size_t> block_sizes;  // of the writes, when they come in blocks
  std::map<std::string, std::string> written;

  Location Locate(std::string_view given, bool for_output) override {
    const std::string name(ShownName(given));
    return Location{name, name, !for_output, for_output && bulletins_are_devices};
  }
  std::unique_ptr<ByteSource> OpenInput(const Location& where) override {
    if (where.path == "QUARL.CFG") return std::make_unique<StringSource>("BOARD\r\n");
    return std::make_unique<Log>(*this);
  }
  std::unique_ptr<OutputFile> OpenOutput(const Location& where) override {
    return std::make_unique<Bulletin>(*this, where.path);
  }

 private:
  class Log : public PlainSource {
   public:
    explicit Log(ScriptedDisk& disk) : disk_(disk) {}
    size_t Read(char* buffer, size_t size) override {
      const size_t n = std::min({size, size_t{50}, disk_.log.size() - at_});
      if (n == 0) {
        disk_.log_ended_ = true;
        if (disk_.log_fails_at_end) throw Error(err::kDeviceIo, "LOG");
        return 0;
      }
      disk_.events.push_back("read");
      disk_.log.copy(buffer, n, at_);
      at_ += n;
      return n;
    }

   private:
    ScriptedDisk& disk_;
    size_t at_ = 0;
  };
  class Bulletin : public OutputFile {
   public:
    Bulletin(ScriptedDisk& disk, std::string name) : disk_(disk), name_(std::move(name)) {}
    void Write(std::string_view bytes) override {
      ++disk_.writes_;
      if ((disk_.fail_write != 0 && disk_.writes_ >= disk_.fail_write) ||
          (disk_.fail_after_end && disk_.log_ended_)) {
        throw Error(err::kDiskFull, name_);
      }
      if (disk_.bulletins_take_blocks) {
        disk_.block_sizes.push_back(bytes.size());
      } else {
        disk_.events.push_back("write " + name_ + " " + std::string(bytes));
      }
      disk_.written[name_] += bytes;
    }
    bool TakesBlocks() const noexcept override { return disk_.bulletins_take_blocks; }
    int Commit() override { return 0; }
    void Discard() noexcept override {}

   private:
    ScriptedDisk& disk_;
    std::string name_;
  };
  int writes_ = 0;
  bool log_ended_ = false;
};

// Today's caller with many transfers, so that the bulletins are written
// all through the scan.
std::string BusyLog(int transfers = 40) {
  std::string log = "16.00 ANN LEE [25] Logged on 12-23-26\r\n";
  for (int i = 0; i < transfers; ++i)
    log += "16.01 * File [F" + std::to_string(i) + ".ZIP] d [A] Games\r\n";
  return log;
}

struct ScriptedRun {
  int status;
  std::string console;
};
ScriptedRun RunOn(ScriptedDisk& disk) {
  StringSink out;
  std::unique_ptr<Console> console = Console::ForStream(out);
  RunEnvironment env{disk, *console, "12-23-26", nullptr};
  const int status = RunSequence("LOG B", env);
  return {status, out.data};
}

TEST(WriteFailureOrderTest, DuringACompleteScanItIsReportedAsIfMetAfterIt) {
  ScriptedDisk during;
  during.log = BusyLog();
  during.fail_write = 30;  // in the listing's first lines, long before the log ends
  const ScriptedRun got = RunOn(during);
  ScriptedDisk after;
  after.log = BusyLog();
  after.fail_after_end = true;
  const ScriptedRun expected = RunOn(after);
  EXPECT_EQ(got.status, err::kDiskFull);
  EXPECT_EQ(expected.status, err::kDiskFull);
  EXPECT_EQ(got.console, expected.console);
  EXPECT_NE(got.console.find("Processing line  41 "), std::string::npos) << got.console;
}

TEST(WriteFailureOrderTest, ALaterErrorOfTheScanIsTheOneReported) {
  ScriptedDisk both;
  both.log = BusyLog();
  both.log_fails_at_end = true;
  both.fail_write = 30;
  const ScriptedRun got = RunOn(both);
  ScriptedDisk scan_only;
  scan_only.log = BusyLog();
  scan_only.log_fails_at_end = true;
  const ScriptedRun expected = RunOn(scan_only);
  EXPECT_EQ(got.status, err::kDeviceIo);
  EXPECT_EQ(got.console, expected.console);
  EXPECT_NE(got.console.find("* ERROR:  57 "), std::string::npos) << got.console;
}

TEST(DeviceBulletinTest, GetsItsBytesOnlyAfterTheScanInTheOrderWritten) {
  ScriptedDisk files;
  files.log = BusyLog();
  ASSERT_EQ(RunOn(files).status, 0);
  ScriptedDisk devices;
  devices.log = BusyLog();
  devices.bulletins_are_devices = true;
  const ScriptedRun run = RunOn(devices);
  EXPECT_EQ(run.status, 0);
  // Every read before every write, and the writes those of the files' run.
  const auto first_write = std::find_if(devices.events.begin(), devices.events.end(),
                                        [](const std::string& e) { return e != "read"; });
  EXPECT_EQ(std::count(first_write, devices.events.end(), "read"), 0);
  std::vector<std::string> file_writes;
  for (const std::string& e : files.events)
    if (e != "read") file_writes.push_back(e);
  EXPECT_EQ(std::vector<std::string>(first_write, devices.events.end()), file_writes);
  EXPECT_GT(file_writes.size(), 100u);
}

TEST(DeviceBulletinTest, AWriteThatFailsAfterTheScanEndsTheWritingThere) {
  ScriptedDisk devices;
  devices.log = BusyLog();
  devices.bulletins_are_devices = true;
  devices.fail_write = 30;
  const ScriptedRun run = RunOn(devices);
  EXPECT_EQ(run.status, err::kDiskFull);
  size_t writes = 0;
  for (const std::string& e : devices.events) writes += e != "read";
  EXPECT_EQ(writes, 29u);
}

// Bulletins that take blocks get them from a thread of their own while the
// scan goes on: the same bytes, in blocks, and a write that fails there is
// the run's failure, as if met after the scan.
constexpr int kManyTransfers = 30000;  // bulletins of several blocks each

TEST(WriteBehindRunTest, BulletinsInBlocksHoldTheBytesWrittenAtOnce) {
  ScriptedDisk at_once;
  at_once.log = BusyLog(kManyTransfers);
  ASSERT_EQ(RunOn(at_once).status, 0);
  ScriptedDisk blocks;
  blocks.log = BusyLog(kManyTransfers);
  blocks.bulletins_take_blocks = true;
  ASSERT_EQ(RunOn(blocks).status, 0);
  EXPECT_EQ(blocks.written, at_once.written);
  // 30,000 lines of more than 20 bytes make more than two blocks of each.
  ASSERT_GT(blocks.block_sizes.size(), 4u);
  EXPECT_EQ(blocks.block_sizes.front(), WriteBehind::kBlockSize);
}

TEST(WriteBehindRunTest, AFailedWriteOfABlockIsReportedAsIfMetAfterTheScan) {
  ScriptedDisk during;
  during.log = BusyLog(kManyTransfers);
  during.bulletins_take_blocks = true;
  during.fail_write = 2;  // the second block, long before the log ends
  const ScriptedRun got = RunOn(during);
  ScriptedDisk after;
  after.log = BusyLog(kManyTransfers);
  after.fail_after_end = true;
  const ScriptedRun expected = RunOn(after);
  EXPECT_EQ(got.status, err::kDiskFull);
  EXPECT_EQ(got.console, expected.console);
  EXPECT_NE(got.console.find("Processing line  30001 "), std::string::npos);
  // Nothing was written after the block that failed.
  EXPECT_EQ(during.block_sizes.size(), 1u);
}

}  // namespace
}  // namespace quarl

// What standard error says of a file: its name as it stands on the disk, and
// the reason in words where the system gave none.
namespace quarl {
namespace {

using testing_util::RunQuarl;
using testing_util::RunResult;
using testing_util::ScratchDir;
using testing_util::WriteFile;

struct NamedCase {
  std::vector<std::string> args;
  int status;
  std::string error;  // after "quarl: "
};

void PrintTo(const NamedCase& c, std::ostream* os) {
  for (const std::string& arg : c.args) *os << testing_util::Escaped(arg) << " ";
}

class NamedOnDiskTest : public testing::TestWithParam<NamedCase> {};

// The board is in "Board", its configuration "Quarl.Cfg" and its log
// "Activity.Log", with an old bulletin "Bull.SCR" that may not be written.
TEST_P(NamedOnDiskTest, AsTheLookUpFoundItAndTheRestAsTyped) {
  const NamedCase& c = GetParam();
  ScratchDir dir;
  std::filesystem::create_directory(dir / "Board");
  WriteFile(dir / "Board" / "Quarl.Cfg", "Board\r\n");
  WriteFile(dir / "Board" / "Activity.Log", "");
  WriteFile(dir / "Board" / "Bull.SCR", "old\r\n");
  ::chmod((dir / "Board" / "Bull.SCR").c_str(), 0444);
  std::vector<std::string> args = {"--config", "board/quarl.cfg"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const RunResult run = RunQuarl(dir.path(), args);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.error, "quarl: " + c.error + "\n");
  ::chmod((dir / "Board" / "Bull.SCR").c_str(), 0644);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NamedOnDiskTest,
    testing::Values(
        // A missing directory, and what follows it, as typed.
        NamedCase{{"board/nosuch/a.log", "b"},
                  76,
                  "Board/nosuch/a.log: No such file or directory (error 76)"},
        NamedCase{{"BOARD/NoSuch/Activity.log", "b"},
                  76,
                  "Board/NoSuch/Activity.log: No such file or directory (error 76)"},
        // A missing file in a directory there in another case.
        NamedCase{{"board/activity.lg", "b"},
                  53,
                  "Board/activity.lg: No such file or directory (error 53)"},
        // A bulletin: as it is there, or by the name it is created with.
        NamedCase{{"board/activity.log", "board/bull"},
                  75,
                  "Board/Bull.SCR: Permission denied (error 75)"},
        NamedCase{{"board/activity.log", "board/new/bull"},
                  76,
                  "Board/new/BULL.SCR: No such file or directory (error 76)"},
        // The configuration, which --config names.
        NamedCase{{"--config=BOARD/QUARL.CFGX", "board/activity.log", "b"},
                  53,
                  "Board/QUARL.CFGX: No such file or directory (error 53)"},
        // Each fault that the name rules find, in words.
        NamedCase{{"", "b"}, 52, "no file name (error 52)"},
        NamedCase{{"board/activity.log", ""},
                  64,
                  ".SCR: a file's name may not begin with \".\" (error 64)"},
        NamedCase{{"board/.log", "b"},
                  64,
                  "Board/.log: a file's name may not begin with \".\" (error 64)"},
        NamedCase{{"board/activity.log", "b;1"},
                  64,
                  "B;1.SCR: a file's name may not hold \";\" (error 64)"},
        NamedCase{
            {"board/a*.log", "b"}, 64, "Board/a*.log: a file's name may not hold \"*\" (error 64)"},
        NamedCase{{"/../activity.log", "b"},
                  64,
                  "/../activity.log: \"..\" climbs above the root (error 64)"}));

// The lines too long, and an empty configuration, say what was found.
TEST(ReasonTest, ALineTooLongIsNumberedAsTheFileHasIt) {
  ScratchDir dir;
  const std::string long_line(32767, 'x');
  WriteFile(dir / "QUARL.CFG", "Board\r\n[X]\r\n" + long_line + "\r\n");
  WriteFile(dir / "LOG", "");
  RunResult run = RunQuarl(dir.path(), {"LOG", "B"});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.error, "quarl: QUARL.CFG: line 3 is longer than 32,766 bytes (error 5)\n");
  // The log's lines are counted as they stand in it, a sysop's session too:
  // line 1 opens it, 2 to 4 are skipped with it, 5 is the long one.
  WriteFile(dir / "QUARL.CFG", "Board\r\n");
  WriteFile(dir / "LOG",
            "16.00 SYSOP [1000] Logged on 12-23-26\r\n"
            "16.01 * File [A.ZIP] d [A] Games\r\n"
            "16.02 SYSOP [1000] Logged off\r\n"
            "16.03 after the session\r\n" +
                long_line + "\r\n");
  run = RunQuarl(dir.path(), {"--date", "12-23-26", "LOG", "B"});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.error, "quarl: LOG: line 5 is longer than 32,766 bytes (error 5)\n");
  // One byte less is a line like any other.
  WriteFile(dir / "LOG", std::string(32766, 'x') + "\r\n" + long_line);
  run = RunQuarl(dir.path(), {"LOG", "B"});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.error, "quarl: LOG: line 2 is longer than 32,766 bytes (error 5)\n");
}

// A byte order mark, as a Windows editor writes it, is no part of the
// board's name; anywhere else bytes stay bytes.
TEST(ByteOrderMarkTest, FirstInTheConfigurationItIsDroppedAndNowhereElse) {
  struct Case {
    std::string config;
    std::string shown;  // the console's board line
  };
  for (const Case& c : {Case{"\xEF\xBB\xBF"
                             "Board\r\n",
                             "Board"},
                        Case{"Board\r\n", "Board"},
                        Case{"\xEF\xBB\xBF\xEF\xBB\xBF"
                             "Board\r\n",
                             "\xEF\xBB\xBF"
                             "Board"},
                        Case{"Bo\xEF\xBB\xBF"
                             "ard\r\n",
                             "Bo\xEF\xBB\xBF"
                             "ard"},
                        Case{"\xEF\xBB"
                             "Board\r\n",
                             "\xEF\xBB"
                             "Board"}}) {
    ScratchDir dir;
    WriteFile(dir / "QUARL.CFG", c.config);
    WriteFile(dir / "LOG",
              "\xEF\xBB\xBF"
              "16.00 X\r\n");
    const RunResult run = RunQuarl(dir.path(), {"LOG", "B"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("BBS NAME   : " + c.shown + "\r\n"), std::string::npos) << run.output;
  }
}

// The help and the version that cannot be written: one line, status 1.
TEST(HelpNotWrittenTest, AFullDiskOrAClosedOutputFails) {
  ScratchDir dir;
  for (const std::string option : {"--help", "--version"}) {
    RunResult run = RunQuarl(
        dir.path(), {"-c", std::string("exec ") + QUARL_BINARY + " " + option + " >/dev/full"},
        "/bin/sh");
    EXPECT_EQ(run.status, 1) << option;
    EXPECT_EQ(run.error, "quarl: standard output: No space left on device\n") << option;
    run = RunQuarl(dir.path(), {"-c", std::string("exec ") + QUARL_BINARY + " " + option + " >&-"},
                   "/bin/sh");
    EXPECT_EQ(run.status, 1) << option;
    EXPECT_EQ(run.error, "quarl: standard output: Bad file descriptor\n") << option;
  }
}

}  // namespace
}  // namespace quarl
