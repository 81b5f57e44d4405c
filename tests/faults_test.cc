// The program under hostile conditions, run as a sysop runs it: bulletins that
// cannot be written, full devices, damaged logs, signals during the run,
// callers reading the bulletins while they are replaced, and control bytes in
// QUARL.CFG. Whatever happens, a run either replaces both bulletins whole or
// leaves them exactly as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "console_test_util.h"
#include "line_reader.h"
#include "test_util.h"
#include "tmux_test_util.h"

namespace quarl {
namespace {

using testing_util::Exists;
using testing_util::ExpandFixture;
using testing_util::ListDir;
using testing_util::LocalDate;
using testing_util::ReadFile;
using testing_util::RunQuarl;
using testing_util::RunResult;
using testing_util::SampleFixture;
using testing_util::SampleLog;
using testing_util::ScratchDir;
using testing_util::WriteFile;
namespace fs = std::filesystem;

// Whether the build has the calls Linux adds to POSIX (files without a name
// until they are put in place, an exchange of two names); the portable POSIX
// build has other calls to fail, and gives a new bulletin a name at once.
constexpr bool kLinuxCalls = QUARL_LINUX;

// Yesterday's bulletins: what a failed run must leave exactly as it is.
const std::string kOldColour = "\x1b[2J\r\nyesterday's colour bulletin\x1a\r\n";
const std::string kOldPlain = "yesterday's plain bulletin\r\n";

// The sample board in `dir`: QUARL.CFG, ACTIVITY.LOG and yesterday's BULL.SCR
// and BULL.BBS.
void LayBoard(const ScratchDir& dir) {
  testing_util::LaySampleBoard(dir.path());
  WriteFile(dir / "BULL.SCR", kOldColour);
  WriteFile(dir / "BULL.BBS", kOldPlain);
}

std::vector<std::string> Names(std::initializer_list<std::string> names) { return names; }

// What LayBoard puts in the directory.
const std::vector<std::string> kBoardFiles = {"ACTIVITY.LOG", "BULL.BBS", "BULL.SCR", "QUARL.CFG"};

// After a run that failed: nothing new in the directory, which holds `names`,
// and yesterday's bulletins exactly as they were.
void ExpectLeftAsItWas(const ScratchDir& dir, const std::vector<std::string>& names = kBoardFiles) {
  EXPECT_EQ(ListDir(dir.path()), names);
  EXPECT_EQ(ReadFile(dir / "BULL.SCR"), kOldColour);
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"), kOldPlain);
}

// The sample board's log, then a session of TOBIAS WREN today with `count`
// downloads: large bulletins.
std::string SampleLogAndDownloads(int count) {
  std::string log =
      SampleLog() + "16.00 TOBIAS WREN [25] Logged on at 9600 bps " + LocalDate(0) + "\r\n";
  for (int i = 0; i < count; ++i)
    log += "16.01 * File [F" + std::to_string(100000 + i) + ".ZIP] d [A] Games\r\n";
  return log;
}

// ---------------------------------------------------------------------------
// The console

const std::string kCrLf = "\r\n";
const std::string kRule = console_expected::kRule + kCrLf;
const std::string kFatal = "An unexpected FATAL error has occurred.";

// What the console shows of the sample board's QUARL.CFG.
std::string ConfigLines(const std::string& log_path, const std::string& base) {
  return "QUARL by Quillbrook\r\n"
         "BBS NAME   : Brackenholmsby BBS\r\n"
         "SCANNING   : " +
         log_path + " \r\nWRITING TO : " + base + ".SCR and " + base +
         ".BBS\r\n"
         "EXCLUDING AREA: [X]\r\n"
         "EXCLUDING AREA: ADULT\r\n"
         "EXCLUDING AREA: [R]\r\n"
         "EXCLUDING AREA: Personal File Area\r\n";
}

// "* ERROR: ", the number as a blank, its digits and a blank, "-- ", the text.
std::string ErrorLine(int number, const std::string& text) {
  return console_expected::ErrorLine(std::to_string(number), text);
}

// The closing rule and the credit line up to its contact text, which is the
// maker's own.
std::string Trailer() { return kRule + console_expected::kCreditLead; }

// The usage screen with its error line and the trailer up to the credit line's
// contact text, which is the maker's own.
std::string Report(int number, const std::string& text) {
  return console_expected::StreamOf(console_expected::UsageLines(ErrorLine(number, text))) +
         Trailer();
}

// The console ends with `tail` and then the rest of the credit line.
void ExpectEndsWith(const std::string& output, const std::string& tail) {
  size_t at = output.rfind(tail);
  ASSERT_NE(at, std::string::npos) << "console:\n" << output;
  std::string rest = output.substr(at + tail.size());
  ASSERT_TRUE(rest.ends_with(kCrLf)) << "console:\n" << output;
  EXPECT_EQ(rest.find(kCrLf), rest.size() - 2) << "console:\n" << output;
}

// A failed run that showed `before` on the console and then the error report.
void ExpectReport(const RunResult& run, const std::string& before, int number,
                  const std::string& text = kFatal) {
  EXPECT_EQ(run.status, number);
  EXPECT_TRUE(run.output.starts_with(before + Report(number, text))) << "console:\n" << run.output;
  ExpectEndsWith(run.output, Report(number, text));
}

// A failed run that showed progress lines before the error report.
void ExpectReportAfterScan(const RunResult& run, int number, const std::string& text = kFatal) {
  EXPECT_EQ(run.status, number);
  EXPECT_TRUE(run.output.starts_with(ConfigLines("ACTIVITY.LOG", "BULL") + "  *  Processing line "))
      << "console:\n"
      << run.output;
  ExpectEndsWith(run.output, "*  \r\n" + Report(number, text));
}

// ---------------------------------------------------------------------------
// Failures at the opens: the bulletins as they were, nothing new in the
// directory, the error report right after the configuration lines.

TEST(OpenFaultTest, BulletinDirectoryThatDoesNotExist) {
  ScratchDir dir;
  LayBoard(dir);
  RunResult run = RunQuarl(dir.path(), {"ACTIVITY.LOG", "NOWHERE/BULL"});
  ExpectReport(run, ConfigLines("ACTIVITY.LOG", "NOWHERE/BULL"), 76);
  ExpectLeftAsItWas(dir);
}

TEST(OpenFaultTest, ColourBulletinThatIsADirectory) {
  ScratchDir dir;
  LayBoard(dir);
  fs::remove(dir / "BULL.SCR");
  fs::create_directory(dir / "BULL.SCR");
  WriteFile(dir / "BULL.SCR" / "KEEP", "kept");
  RunResult run = RunQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"});
  ExpectReport(run, ConfigLines("ACTIVITY.LOG", "BULL"), 75);
  EXPECT_EQ(ListDir(dir.path()), kBoardFiles);
  EXPECT_EQ(ListDir(dir / "BULL.SCR"), Names({"KEEP"}));
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"), kOldPlain);
}

// A file whose permission bits let nobody write it is read-only, for root too.
TEST(OpenFaultTest, ReadOnlyColourBulletin) {
  ScratchDir dir;
  LayBoard(dir);
  fs::permissions(dir / "BULL.SCR",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  RunResult run = RunQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"});
  ExpectReport(run, ConfigLines("ACTIVITY.LOG", "BULL"), 75);
  ExpectLeftAsItWas(dir);
  EXPECT_EQ(fs::status(dir / "BULL.SCR").permissions(),
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// The ".SCR" could be opened, the ".BBS" cannot: the ".SCR" stays as it was,
// or stays missing when there was none.
struct PlainFault {
  const char* name;
  std::function<void(const fs::path&)> spoil;  // makes BULL.BBS unwritable
  bool colour_existed;
};

void PrintTo(const PlainFault& c, std::ostream* os) { *os << c.name; }

class PlainBulletinFaultTest : public testing::TestWithParam<PlainFault> {};

TEST_P(PlainBulletinFaultTest, LeavesTheColourBulletinAsItWas) {
  ScratchDir dir;
  LayBoard(dir);
  if (!GetParam().colour_existed) fs::remove(dir / "BULL.SCR");
  GetParam().spoil(dir / "BULL.BBS");
  const std::vector<std::string> before = ListDir(dir.path());
  RunResult run = RunQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"});
  ExpectReport(run, ConfigLines("ACTIVITY.LOG", "BULL"), 75);
  EXPECT_EQ(ListDir(dir.path()), before);
  if (GetParam().colour_existed)
    EXPECT_EQ(ReadFile(dir / "BULL.SCR"), kOldColour);
  else
    EXPECT_FALSE(Exists(dir / "BULL.SCR"));
}

void MakeDirectory(const fs::path& path) {
  fs::remove(path);
  fs::create_directory(path);
}
void MakeReadOnly(const fs::path& path) { ::chmod(path.c_str(), 0444); }

INSTANTIATE_TEST_SUITE_P(
    Faults, PlainBulletinFaultTest,
    testing::Values(PlainFault{"Directory", MakeDirectory, true},
                    PlainFault{"ReadOnly", MakeReadOnly, true},
                    PlainFault{"DirectoryAndNoColourBulletinYet", MakeDirectory, false},
                    PlainFault{"ReadOnlyAndNoColourBulletinYet", MakeReadOnly, false}),
    [](const testing::TestParamInfo<PlainFault>& info) { return info.param.name; });

// The configuration is opened first: its failure comes before the banner.
TEST(OpenFaultTest, ConfigurationThatIsADirectory) {
  ScratchDir dir;
  LayBoard(dir);
  fs::remove(dir / "QUARL.CFG");
  fs::create_directory(dir / "QUARL.CFG");
  RunResult run = RunQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"});
  ExpectReport(run, "", 75);
  ExpectLeftAsItWas(dir);
}

TEST(OpenFaultTest, LogThatIsADirectory) {
  ScratchDir dir;
  LayBoard(dir);
  fs::create_directory(dir / "LOGS");
  RunResult run = RunQuarl(dir.path(), {"LOGS", "BULL"});
  ExpectReport(run, ConfigLines("LOGS", "BULL"), 75);
  ExpectLeftAsItWas(dir, Names({"ACTIVITY.LOG", "BULL.BBS", "BULL.SCR", "LOGS", "QUARL.CFG"}));
}

TEST(OpenFaultTest, LogWithoutReadPermission) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root reads any file whatever its permission bits; run the tests as another "
                    "user to see error 75 for an unreadable log";
  ScratchDir dir;
  LayBoard(dir);
  ::chmod((dir / "ACTIVITY.LOG").c_str(), 0);
  RunResult run = RunQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"});
  ExpectReport(run, ConfigLines("ACTIVITY.LOG", "BULL"), 75);
  ExpectLeftAsItWas(dir);
}

// ---------------------------------------------------------------------------
// A full device: the bulletin that would go to it is written in place, and its
// first write fails; the other bulletin stays as it was.

struct FullDeviceCase {
  const char* name;
  const char* full;   // the bulletin that is a link to /dev/full
  const char* other;  // the one that must stay as it was
  const std::string* other_content;
};

void PrintTo(const FullDeviceCase& c, std::ostream* os) { *os << c.name; }

class FullDeviceTest : public testing::TestWithParam<FullDeviceCase> {};

TEST_P(FullDeviceTest, IsErrorSixtyOne) {
  const FullDeviceCase& c = GetParam();
  ScratchDir dir;
  LayBoard(dir);
  fs::remove(dir / c.full);
  fs::create_symlink("/dev/full", dir / c.full);
  RunResult run = RunQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"});
  ExpectReportAfterScan(run, 61);
  EXPECT_EQ(ListDir(dir.path()), kBoardFiles);
  EXPECT_TRUE(fs::is_symlink(dir / c.full));
  EXPECT_EQ(fs::read_symlink(dir / c.full), "/dev/full");
  EXPECT_EQ(ReadFile(dir / c.other), *c.other_content);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FullDeviceTest,
    testing::Values(FullDeviceCase{"ColourBulletin", "BULL.SCR", "BULL.BBS", &kOldPlain},
                    FullDeviceCase{"PlainBulletin", "BULL.BBS", "BULL.SCR", &kOldColour}),
    [](const testing::TestParamInfo<FullDeviceCase>& info) { return info.param.name; });

// The bulletins' first lines, in the notation of ExpandFixture, up to the
// listing's first rule, for a run today. The colour one shows `name_cells`,
// the 40 cells between the sides of the box that hold the board's name; the
// plain one never holds the name.
std::string ColourHead(const std::string& name_cells) {
  return R"(\e[2J
{19* }\e[1;36m\xDA{40*\xC4}\xBF
{19* }\e[1;36m\xB3)" +
         name_cells + R"(\e[1;36m\xB3
{19* }\e[1;36m\xB3{9* }\e[1;31mMORLANDQUEVISTARBOLDEN{9* }\e[1;36m\xB3
{19* }\e[1;36m\xB3{13* }\e[1;35mby Quillbrook{14* }\e[1;36m\xB3
{19* }\e[1;36m\xB3{16* }\e[1;33m@TODAY@{16* }\e[1;36m\xB3
{19* }\e[1;36m\xC0{40*\xC4}\xD9


\e[1;34m{78*\xCD}
)";
}

const std::string kPlainHead = R"({19* }{40*-}
{28* }MORLANDQUEVISTARBOLDEN
{33* }by Quillbrook
{35* }@TODAY@
{19* }{40*-}


{78*=}
)";

// ---------------------------------------------------------------------------
// Damaged logs

// An empty log is a day without transfers: a complete run with empty listings.
TEST(LogFaultTest, EmptyLogIsACompleteRun) {
  ScratchDir dir;
  LayBoard(dir);
  WriteFile(dir / "ACTIVITY.LOG", "");
  RunResult run = RunQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"});
  EXPECT_EQ(run.status, 0);
  // No line, so no ProgressLine: the trailer follows the last area line.
  EXPECT_TRUE(run.output.starts_with(ConfigLines("ACTIVITY.LOG", "BULL") + Trailer()))
      << run.output;
  ExpectEndsWith(run.output, ConfigLines("ACTIVITY.LOG", "BULL") + Trailer());
  const std::vector<std::pair<std::string, std::string>> today = {{"@TODAY@", LocalDate(0)}};
  EXPECT_EQ(
      ReadFile(dir / "BULL.SCR"),
      ExpandFixture(ColourHead(R"({11* }\e[1;37mBrackenholmsby BBS{11* })") +
                        R"({10* }\e[1;36mDOWNLOADS : \e[1;31m 0 {26* }\e[1;36mUPLOADS : \e[1;31m 0 
\e[1;34m{78*\xCD}
\e[0m
)",
                    today));
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"),
            ExpandFixture(kPlainHead + R"({10* }DOWNLOADS :  0 {26* }UPLOADS :  0 
{78*=}
)",
                          today));
  EXPECT_EQ(ListDir(dir.path()), kBoardFiles);
}

// The longest line a log may hold is 32,766 bytes; one byte more stops the
// run during the scan, and the bulletins stay as they were.
TEST(LogFaultTest, LineOfThirtyTwoThousandSevenHundredSixtySevenBytes) {
  ScratchDir dir;
  LayBoard(dir);
  WriteFile(dir / "ACTIVITY.LOG", SampleLog() + std::string(32767, 'x') + "\r\n" + SampleLog());
  RunResult run = RunQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"});
  ExpectReportAfterScan(run, 5);
  EXPECT_NE(run.output.find("  *  Processing line  39    *  \r\n" + kRule), std::string::npos)
      << "the report follows the last line read:\n"
      << run.output;
  ExpectLeftAsItWas(dir);
}

TEST(LogFaultTest, LineOfThirtyTwoThousandSevenHundredSixtySixBytesIsRead) {
  ScratchDir dir;
  LayBoard(dir);
  WriteFile(dir / "ACTIVITY.LOG", SampleLog() + std::string(32766, 'x') + "\r\n");
  RunResult run = RunQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"});
  EXPECT_EQ(run.status, 0);
  ExpectEndsWith(run.output, "  *  Processing line  40    *  \r\n" + Trailer());
  EXPECT_EQ(ReadFile(dir / "BULL.SCR"), SampleFixture("BULLETIN.SCR.txt"));
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"), SampleFixture("BULLETIN.BBS.txt"));
}

// ---------------------------------------------------------------------------
// Signals. The program's standard output is a pipe that the test does not read
// at first: the ProgressLines fill it during the scan, and the run waits there,
// with its temporary bulletins made, until the test reads on or signals it.

struct Child {
  pid_t pid = -1;
  int output = -1;  // the reading end of the program's standard output
};

// With `file_size_limit`, the program may write no file beyond that many bytes.
// With `address_space`, it may map no more than that. With `prefix`, that
// command is run with the program and its arguments after it.
Child StartQuarl(const fs::path& dir, const std::vector<std::string>& args,
                 rlim_t file_size_limit = RLIM_INFINITY, rlim_t address_space = RLIM_INFINITY,
                 const std::vector<std::string>& prefix = {}) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> copies = prefix;
  copies.push_back(QUARL_BINARY);
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    if (::chdir(dir.c_str()) != 0 || in < 0) ::_exit(126);
    const struct rlimit limit = {file_size_limit, file_size_limit};
    if (file_size_limit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    const struct rlimit space = {address_space, address_space};
    if (address_space != RLIM_INFINITY && ::setrlimit(RLIMIT_AS, &space) != 0) ::_exit(126);
    ::dup2(pipe_ends[1], 1);
    ::dup2(in, 0);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  return {pid, pipe_ends[0]};
}

// Reads the program's standard output to its end. A run that is still going
// after two minutes is stuck: it is killed, and the test fails.
std::string Drain(const Child& child) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    struct pollfd ready = {child.output, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0) {
      ::kill(child.pid, SIGKILL);
      ADD_FAILURE() << "the run did not end within two minutes";
      break;
    }
    ssize_t n = ::read(child.output, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(child.output);
  return bytes;
}

// The exit status, or 128 + the signal that ended it.
int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits until the run `pid` has made `count` temporary bulletins in `dir`.
// False after a minute without them.
bool WaitForTemporaries(const fs::path& dir, pid_t pid, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (testing_util::TemporariesIn(dir, pid) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The sample board's log and then enough lines of nothing to keep the scan
// busy long after the pipe is full.
std::string LongLog(size_t extra_lines) {
  std::string log = SampleLog();
  log.reserve(log.size() + extra_lines * 33);
  for (size_t i = 0; i < extra_lines; ++i) log += "15.11 Node 1 waiting for caller\r\n";
  return log;
}

class EndingSignalTest : public testing::TestWithParam<int> {};

// A request to terminate, or a hang-up, during the scan: the run ends, its
// temporaries go, and yesterday's bulletins are untouched.
TEST_P(EndingSignalTest, LeavesTheBulletinsAsTheyWere) {
  ScratchDir dir;
  LayBoard(dir);
  WriteFile(dir / "ACTIVITY.LOG", LongLog(200000));
  const std::vector<std::string> before = ListDir(dir.path());
  Child child = StartQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"});
  const bool started = WaitForTemporaries(dir.path(), child.pid, 2);
  ::kill(child.pid, started ? GetParam() : SIGKILL);
  ::close(child.output);
  const int status = Wait(child.pid);
  ASSERT_TRUE(started) << "the temporary bulletins never appeared";
  EXPECT_EQ(status, 128 + GetParam());
  ExpectLeftAsItWas(dir, before);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == SIGTERM ? "Terminate" : "HangUp";
                         });

// The break keys are off for the whole run: an interrupt or a quit during the
// scan changes nothing, and the bulletins are replaced, keeping their
// permission bits.
TEST(BreakSignalTest, InterruptAndQuitAreIgnored) {
  ScratchDir dir;
  LayBoard(dir);
  WriteFile(dir / "ACTIVITY.LOG", LongLog(200000));
  ::chmod((dir / "BULL.SCR").c_str(), 0640);
  const std::vector<std::string> before = ListDir(dir.path());
  Child child = StartQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"});
  const bool started = WaitForTemporaries(dir.path(), child.pid, 2);
  ::kill(child.pid, started ? SIGINT : SIGKILL);
  ::kill(child.pid, SIGQUIT);
  std::string output = Drain(child);
  const int status = Wait(child.pid);
  ASSERT_TRUE(started) << "the temporary bulletins never appeared";
  EXPECT_EQ(status, 0);
  ExpectEndsWith(output, "  *  Processing line  200039*  \r\n" + Trailer());
  EXPECT_EQ(ListDir(dir.path()), before);
  EXPECT_EQ(ReadFile(dir / "BULL.SCR"), SampleFixture("BULLETIN.SCR.txt"));
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"), SampleFixture("BULLETIN.BBS.txt"));
  struct stat info {};
  ASSERT_EQ(::stat((dir / "BULL.SCR").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// ---------------------------------------------------------------------------
// A limit on the size of a file (a quota the system enforces that way): the
// write beyond it is refused like any other, and must not end the program
// before it has removed its temporaries.

TEST(FileSizeLimitTest, AWriteRefusedWhileTheBulletinsAreWritten) {
  ScratchDir dir;
  LayBoard(dir);
  // Bulletins far larger than one block of the file layer, so that the
  // refusal comes while the listing is written.
  WriteFile(dir / "ACTIVITY.LOG", SampleLogAndDownloads(20000));
  Child child = StartQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"}, 4096);
  RunResult run;
  run.output = Drain(child);
  run.status = Wait(child.pid);
  ExpectReportAfterScan(run, 75);
  ExpectLeftAsItWas(dir);
}

// Small bulletins are written only when the files are closed at the end, after
// the trailer: the one close-failure line follows it, and the status is 255.
TEST(FileSizeLimitTest, AWriteRefusedWhileTheFilesAreClosed) {
  ScratchDir dir;
  LayBoard(dir);
  Child child = StartQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"}, 1000);
  const std::string output = Drain(child);
  EXPECT_EQ(Wait(child.pid), 255);
  size_t at = output.rfind("  *  Processing line  39    *  \r\n" + Trailer());
  ASSERT_NE(at, std::string::npos) << output;
  const std::string rest = output.substr(at);
  EXPECT_TRUE(rest.ends_with(kCrLf + ErrorLine(75, kFatal) + kCrLf)) << output;
  EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 4) << output;
  ExpectLeftAsItWas(dir);
}

// ---------------------------------------------------------------------------
// Callers reading the bulletins while a run replaces them: every read finds
// the whole of yesterday's file or the whole of today's, never an empty, short
// or mixed one; and today's ".SCR" is in place before today's ".BBS".

struct Seen {
  size_t size;
  size_t hash;
  bool operator<(const Seen& other) const {
    return size != other.size ? size < other.size : hash < other.hash;
  }
};

Seen Fingerprint(const std::string& bytes) {
  return {bytes.size(), std::hash<std::string>()(bytes)};
}

std::string ReadWhole(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return "<could not be opened>";
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

TEST(ReadersDuringARunTest, SeeTheOldOrTheNewBulletinWhole) {
  ScratchDir dir;
  LayBoard(dir);
  // Large old bulletins, so that a file being rewritten in place would show.
  std::string old_colour, old_plain;
  for (int i = 0; i < 20000; ++i) {
    old_colour += "\x1b[1;33myesterday's colour line " + std::to_string(i) + "\r\n";
    old_plain += "yesterday's plain line " + std::to_string(i) + "\r\n";
  }
  WriteFile(dir / "BULL.SCR", old_colour);
  WriteFile(dir / "BULL.BBS", old_plain);
  // Today's bulletins are large too: sixty thousand downloads by one caller.
  std::string log = SampleLogAndDownloads(60000);
  for (int i = 0; i < 300000; ++i) log += "16.02 Node 1 waiting for caller\r\n";
  WriteFile(dir / "ACTIVITY.LOG", log);

  // Each reader reads once before the run starts and once more after it ended.
  std::atomic<bool> exited{false};
  std::atomic<int> ready{0};
  std::mutex mutex;
  std::set<Seen> colour_seen, plain_seen;  // the reads that were not yesterday's
  size_t reads = 0, old_reads = 0, plain_new_then_colour_old = 0;
  auto reader = [&] {
    for (bool last = false, first = true; !last; first = false) {
      last = exited.load();
      // The ".BBS" first: once it is today's, the ".SCR" read after it must be too.
      std::string plain = ReadWhole(dir / "BULL.BBS");
      std::string colour = ReadWhole(dir / "BULL.SCR");
      const bool plain_old = plain == old_plain, colour_old = colour == old_colour;
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++reads;
        old_reads += plain_old && colour_old;
        if (!plain_old) plain_seen.insert(Fingerprint(plain));
        if (!colour_old) colour_seen.insert(Fingerprint(colour));
        if (!plain_old && colour_old) ++plain_new_then_colour_old;
        if (plain_seen.size() > 1 || colour_seen.size() > 1) last = true;  // already wrong
      }
      if (first) ++ready;
    }
  };
  std::thread readers[2] = {std::thread(reader), std::thread(reader)};
  while (ready.load() < 2) std::this_thread::yield();
  Child child = StartQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"});
  std::string output = Drain(child);
  const int status = Wait(child.pid);
  exited = true;
  for (std::thread& t : readers) t.join();

  EXPECT_EQ(status, 0);
  ExpectEndsWith(output, "*  \r\n" + Trailer());
  const std::string new_colour = ReadFile(dir / "BULL.SCR");
  const std::string new_plain = ReadFile(dir / "BULL.BBS");
  // Today's bulletins, seen by their ends: the sample's transfers and the
  // sixty thousand, and the colour file's final Reset.
  EXPECT_TRUE(new_plain.ends_with("* F159999.ZIP    Downloaded \r\n" + kRule +
                                  std::string(10, ' ') + "DOWNLOADS :  60005 " +
                                  std::string(26, ' ') + "UPLOADS :  3 \r\n" + kRule));
  EXPECT_TRUE(new_colour.starts_with(SampleFixture("BULLETIN.SCR.txt").substr(0, 600)));
  EXPECT_TRUE(new_colour.ends_with("\x1b[0m\r\n"));
  EXPECT_GT(old_reads, 0u);
  EXPECT_EQ(colour_seen.size(), 1u);
  EXPECT_EQ(plain_seen.size(), 1u);
  EXPECT_EQ(plain_new_then_colour_old, 0u);
  for (const Seen& seen : colour_seen) {
    EXPECT_EQ(seen.size, new_colour.size()) << "a read of BULL.SCR found a partial file";
    EXPECT_EQ(seen.hash, Fingerprint(new_colour).hash) << "a read of BULL.SCR found a mix";
  }
  for (const Seen& seen : plain_seen) {
    EXPECT_EQ(seen.size, new_plain.size()) << "a read of BULL.BBS found a partial file";
    EXPECT_EQ(seen.hash, Fingerprint(new_plain).hash) << "a read of BULL.BBS found a mix";
  }
  EXPECT_EQ(ListDir(dir.path()), kBoardFiles);
}

// ---------------------------------------------------------------------------
// Control bytes in QUARL.CFG and in the log are the board's own text: they go
// into the bulletins unchanged, and onto a redirected console byte for byte.

TEST(ControlBytesTest, PassUnchangedIntoTheBulletinsAndTheConsoleStream) {
  ScratchDir dir;
  // 21 bytes of name: clear screen, red, BEL, backspace, SOH, DEL.
  const std::string name = "\x1b[2J\x1b[31mEVIL\x07\x08 BBS\x01\x7f";
  const std::vector<std::string> entries = {
      "\x1b[1;32mGREEN",   // a colour, and a text of a log line below
      "\x1b]0;owned\x07",  // a window title
      "\x9b"
      "2J\xff\x0c",  // an 8-bit CSI, a form feed
      "\t[Z]\x1b"
      "c",     // a tab and a terminal reset
      "A\nB",  // a lone LF is part of the line
  };
  std::string config = name + "\r\n";
  for (const std::string& entry : entries) config += entry + "\r\n";
  WriteFile(dir / "QUARL.CFG", config);
  const std::string today = LocalDate(0);
  WriteFile(dir / "ACTIVITY.LOG",
            "06.58 MAUD PELLINGHAM [30] Logged on at 2400 bps " + today +
                "\r\n"
                "07.02 * File [TETRIS.ZIP] d [A] Games\r\n"
                "07.03 * File [GREEN.ZIP] d [A] \x1b[1;32mGREEN Games\r\n"
                "07.10 \x1b"
                "cBLINK\x07\x08 [30] Logged on " +
                today +
                "\r\n"
                "07.11 * File [\x1b(0qqqqqqq\x1b(B.ZIP] d [B] Line drawing\r\n");
  RunResult run = RunQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"});
  EXPECT_EQ(run.status, 0);

  std::string console = "QUARL by Quillbrook\r\nBBS NAME   : " + name +
                        "\r\n"
                        "SCANNING   : ACTIVITY.LOG \r\n"
                        "WRITING TO : BULL.SCR and BULL.BBS\r\n";
  for (const std::string& entry : entries) console += "EXCLUDING AREA: " + entry + "\r\n";
  for (int line = 1; line <= 5; ++line)
    console += "  *  Processing line  " + std::to_string(line) + "     *  \r\n";
  EXPECT_TRUE(run.output.starts_with(console + Trailer())) << run.output;
  ExpectEndsWith(run.output, console + Trailer());

  const std::vector<std::pair<std::string, std::string>> values = {{"@TODAY@", today}};
  // The name is 21 bytes: 10 blanks before it and 9 behind it.
  EXPECT_EQ(ReadFile(dir / "BULL.SCR"),
            ExpandFixture(ColourHead(R"({10* }\e[1;37m\e[2J\e[31mEVIL\x07\x08 BBS\x01\x7F{9* })") +
                              R"(\e[1;36mMAUD PELLINGHAM 
\e[1;37m* \e[1;33mTETRIS.ZIP     \e[1;31m Downloaded 
\e[1;34m{78*\xCD}
\e[1;36m\ecBLINK\x07\x08 
\e[1;37m* \e[1;33m\e(0qqqqqqq\e(B  \e[1;31m Downloaded 
\e[1;34m{78*\xCD}
{10* }\e[1;36mDOWNLOADS : \e[1;31m 2 {26* }\e[1;36mUPLOADS : \e[1;31m 0 
\e[1;34m{78*\xCD}
\e[0m
)",
                          values));
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"), ExpandFixture(kPlainHead + R"(MAUD PELLINGHAM 
* TETRIS.ZIP     Downloaded 
{78*=}
\ecBLINK\x07\x08 
* \e(0qqqqqqq\e(B  Downloaded 
{78*=}
{10* }DOWNLOADS :  2 {26* }UPLOADS :  0 
{78*=}
)",
                                                      values));
}

// ---------------------------------------------------------------------------
// The same bytes on a terminal: an 80 x 25 pane of a tmux server of the test's
// own. Every byte shows as its code page 437 glyph in its own cell, and none of
// them acts on the terminal: no clearing, no colour, no reset, no title.

class TerminalControlBytesTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!testing_util::TmuxPane::Available()) GTEST_SKIP() << "tmux is missing";
  }

  testing_util::TmuxPane pane_;
};

TEST_F(TerminalControlBytesTest, ShowAsGlyphsAndChangeNothingElse) {
  ScratchDir dir;
  WriteFile(dir / "QUARL.CFG",
            "\x1b[2J\x1b[31mEVIL\x07\x08 BBS\x01\x7f\r\n"
            "\x1b[1;32mGREEN\r\n"
            "\x1b]0;owned\x07\r\n"
            "\x9b"
            "2J\xff\x0c\r\n"
            "\t[Z]\x1b"
            "c\r\n"
            "A\nB\r\n");
  WriteFile(dir / "ACTIVITY.LOG", "06.58 MAUD PELLINGHAM [30] Logged on " + LocalDate(0) + "\r\n" +
                                      "07.02 * File [TETRIS.ZIP] d [A] Games\r\n");
  testing_util::PaneResult pane = pane_.Run(dir.path(), {"ACTIVITY.LOG", "BULL"});
  EXPECT_EQ(pane.status, 0);

  std::vector<std::string> expected = {
      "QUARL by Quillbrook",
      // ESC, BEL, backspace, SOH and DEL as their glyphs: arrow, bullet,
      // inverse bullet, smiling face, house.
      "BBS NAME   : \u2190[2J\u2190[31mEVIL\u2022\u25d8 BBS\u263a\u2302",
      "SCANNING   : ACTIVITY.LOG",
      "WRITING TO : BULL.SCR and BULL.BBS",
      "EXCLUDING AREA: \u2190[1;32mGREEN",
      "EXCLUDING AREA: \u2190]0;owned\u2022",
      // The 8-bit CSI is a cent sign, 255 a no-break space, a form feed the
      // female sign.
      "EXCLUDING AREA: \u00a22J\u00a0\u2640",
      // A tab is a circle: it moves nothing.
      "EXCLUDING AREA: \u25cb[Z]\u2190c",
      // The LF inside the entry is an inverse circle, not a new row.
      "EXCLUDING AREA: A\u25d9B",
      std::string(24, ' ') + "  *  Processing line  2     *",
      console_expected::kRule,
  };
  const std::vector<std::string>& rows = pane.rows;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << "row " << i + 1;
  EXPECT_TRUE(rows[11].starts_with(console_expected::kCreditLead)) << rows[11];
  for (size_t i = 12; i < rows.size(); ++i) EXPECT_EQ(rows[i], "") << "row " << i + 1;
  EXPECT_EQ(pane.cursor, "0,12");
  // No colour or other attribute was switched on anywhere on the screen.
  EXPECT_EQ(pane_.Capture(true).find('\x1b'), std::string::npos);
}

// ---------------------------------------------------------------------------
// Failures of the system itself, injected with strace where the test needs
// the real calls to fail: a failing disk under the log, a rename or a sync
// that fails while the pair is put in place.

bool StraceWorks() { return std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") == 0; }

class StraceTest : public testing::Test {
 protected:
  void SetUp() override {
    if (StraceWorks()) return;
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "strace is missing or cannot trace";
    GTEST_SKIP() << "strace is missing or cannot trace here (.ci/run installs it): the tests "
                    "that make system calls fail are skipped";
  }

  // Runs the program in `dir` under strace with `options`; the trace goes to
  // `trace` in the directory's parent.
  RunResult RunTraced(const ScratchDir& dir, const std::vector<std::string>& options) {
    // The leak checker of a sanitized build cannot work under a tracer.
    std::vector<std::string> prefix = {
        "strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", trace_path()};
    prefix.insert(prefix.end(), options.begin(), options.end());
    Child child =
        StartQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"}, RLIM_INFINITY, RLIM_INFINITY, prefix);
    RunResult run;
    run.output = Drain(child);
    run.status = Wait(child.pid);
    return run;
  }
  std::string trace_path() const { return (trace_dir_.path() / "trace").string(); }
  std::string Trace() const { return ReadFile(trace_dir_.path() / "trace"); }

 private:
  ScratchDir trace_dir_;
};

// A log read that fails, whichever block it is and whoever reads it: error 57
// at once, the bulletins as they were. The first block is read when the scan
// asks for it; once a whole block has come, the next ones are read ahead by a
// helper, which counts its own reads from 1.
struct ReadFault {
  const char* name;
  size_t blocks;  // the log's size in blocks of the reader; 0: less than one
  int read;       // the failing read of the log, by the thread that makes it
  bool ahead;     // the helper makes it
};

void PrintTo(const ReadFault& c, std::ostream* os) { *os << c.name; }

class ReadFaultTest : public StraceTest, public testing::WithParamInterface<ReadFault> {};

TEST_P(ReadFaultTest, IsErrorFiftySevenAtOnce) {
  const ReadFault& c = GetParam();
  ScratchDir dir;
  LayBoard(dir);
  WriteFile(dir / "ACTIVITY.LOG", LongLog(c.blocks * LineReader::kBlockSize / 33));
  const std::string log = fs::canonical(dir / "ACTIVITY.LOG").string();
  RunResult run = RunTraced(dir, {"-P", log, "-e", "trace=read", "-e",
                                  "inject=read:error=EIO:when=" + std::to_string(c.read)});
  if (c.read == 1 && !c.ahead) {  // no line was read: no ProgressLine
    ExpectReport(run, ConfigLines("ACTIVITY.LOG", "BULL"), 57, "Device I/O error.");
  } else {
    ExpectReportAfterScan(run, 57, "Device I/O error.");
  }
  ExpectLeftAsItWas(dir);
  // The read that failed was made by the thread the case names.
  const std::string trace = Trace();
  const size_t injected = trace.find("(INJECTED)");
  ASSERT_NE(injected, std::string::npos) << trace;
  const size_t line = trace.rfind('\n', injected) + 1;  // npos + 1 == 0
  const std::string first_pid = trace.substr(0, trace.find(' '));
  const std::string failing_pid = trace.substr(line, trace.find(' ', line) - line);
  EXPECT_EQ(failing_pid != first_pid, c.ahead) << trace;
}

INSTANTIATE_TEST_SUITE_P(Blocks, ReadFaultTest,
                         testing::Values(ReadFault{"FirstBlock", 20, 1, false},
                                         ReadFault{"FirstBlockReadAhead", 20, 2, true},
                                         ReadFault{"BlockReadAheadLater", 20, 7, true},
                                         ReadFault{"LastBlockReadAhead", 20, 20, true},
                                         ReadFault{"ShortLog", 0, 1, false},
                                         ReadFault{"EndOfAShortLog", 0, 2, false}),
                         [](const testing::TestParamInfo<ReadFault>& info) {
                           return info.param.name;
                         });

// The pair put in place: a rename, a link or a sync that fails leaves the old
// pair whole and ends with the close-failure line and status 255; where the
// system has no exchange of two names, a second name of the old file serves.
struct PairFault {
  const char* name;
  std::vector<std::string> injections;
  int number;  // the error number of the close-failure line; 0 for a complete run
  std::string text = kFatal;
  // The same faults in the portable POSIX build, where its calls differ: no
  // exchange (each bulletin is renamed), no link of a nameless file.
  std::vector<std::string> portable = {};
};

// The injections of a case for this build.
const std::vector<std::string>& ForThisBuild(const std::vector<std::string>& injections,
                                             const std::vector<std::string>& portable) {
  return kLinuxCalls || portable.empty() ? injections : portable;
}

void PrintTo(const PairFault& c, std::ostream* os) { *os << c.name; }

class PairFaultTest : public StraceTest, public testing::WithParamInterface<PairFault> {};

TEST_P(PairFaultTest, LeavesTheOldPairOrTheNew) {
  const PairFault& c = GetParam();
  ScratchDir dir;
  LayBoard(dir);
  std::vector<std::string> options;
  for (const std::string& injection : ForThisBuild(c.injections, c.portable)) {
    options.push_back("-e");
    options.push_back("inject=" + injection);
  }
  RunResult run = RunTraced(dir, options);
  if (c.number == 0) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(dir / "BULL.SCR"), SampleFixture("BULLETIN.SCR.txt"));
    EXPECT_EQ(ReadFile(dir / "BULL.BBS"), SampleFixture("BULLETIN.BBS.txt"));
    EXPECT_EQ(ListDir(dir.path()), kBoardFiles);
    return;
  }
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(run.output.ends_with(kCrLf + ErrorLine(c.number, c.text) + kCrLf)) << run.output;
  ExpectLeftAsItWas(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PairFaultTest,
    testing::Values(
        PairFault{"SecondRenameFails",
                  {"renameat2:error=EIO:when=2"},
                  57,
                  "Device I/O error.",
                  {"renameat:error=EIO:when=2"}},
        PairFault{"SecondRenameCrossesDevices",
                  {"renameat2:error=EXDEV:when=2"},
                  75,
                  kFatal,
                  {"renameat:error=EXDEV:when=2"}},
        PairFault{"FirstRenameFails",
                  {"renameat2:error=EIO:when=1"},
                  57,
                  "Device I/O error.",
                  {"renameat:error=EIO:when=1"}},
        PairFault{"SecondLinkFails", {"linkat:error=ENOSPC:when=2"}, 61},
        PairFault{
            "DirectorySyncAfterTheFirstFails", {"fsync:error=EIO:when=3"}, 57, "Device I/O error."},
        PairFault{
            "DirectorySyncAfterBothFails", {"fsync:error=EIO:when=4"}, 57, "Device I/O error."},
        PairFault{"NoExchange", {"renameat2:error=EINVAL"}, 0},
        PairFault{"NoExchangeAndTheSecondRenameFails",
                  {"renameat2:error=EINVAL", "renameat:error=EIO:when=2"},
                  57,
                  "Device I/O error."},
        PairFault{"NoExchangeAndTheSecondBackupLinkFails",
                  {"renameat2:error=EINVAL", "linkat:error=EIO:when=4"},
                  57,
                  "Device I/O error.",
                  {"linkat:error=EIO:when=2"}}),
    [](const testing::TestParamInfo<PairFault>& info) { return info.param.name; });

// The look-up without regard to case cannot open the directory for want of a
// handle: error 67, not a missing file.
TEST_F(StraceTest, LookUpWithoutAHandleIsErrorSixtySeven) {
  ScratchDir dir;
  LayBoard(dir);
  fs::rename(dir / "ACTIVITY.LOG", dir / "activity.log");
  RunResult run = RunTraced(
      dir, {"-P", fs::canonical(dir.path()).string(), "-e", "inject=openat:error=EMFILE:when=1"});
  ExpectReport(run, ConfigLines("ACTIVITY.LOG", "BULL"), 67);
  ExpectLeftAsItWas(dir, Names({"BULL.BBS", "BULL.SCR", "QUARL.CFG", "activity.log"}));
}

// Where the file system cannot make a file without a name, the new bulletins
// get temporary names that tell their run; they are gone after the run,
// complete or not.
struct NamedCase {
  const char* name;
  std::vector<std::string> injections;  // beside the one that refuses nameless files
  bool complete;
  std::vector<std::string> portable = {};  // as in PairFault
};

void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.name; }

class NamedTemporariesTest : public StraceTest, public testing::WithParamInterface<NamedCase> {};

TEST_P(NamedTemporariesTest, LeaveNothingBehind) {
  const NamedCase& c = GetParam();
  ScratchDir dir;
  LayBoard(dir);
  // Of the calls that name the bulletins' directory (opened itself relative
  // to its parent, which names it no more), each bulletin makes three opens:
  // a look for the temporaries of killed runs, the nameless file, refused
  // here (the 2nd and the 5th), and then the named one. The portable POSIX
  // build makes no nameless files.
  std::vector<std::string> options = {"-P", fs::canonical(dir.path()).string()};
  if (kLinuxCalls) {
    options.insert(options.end(), {"-e", "inject=openat:error=EOPNOTSUPP:when=2..5+3"});
  }
  for (const std::string& injection : ForThisBuild(c.injections, c.portable)) {
    options.push_back("-e");
    options.push_back("inject=" + injection);
  }
  RunResult run = RunTraced(dir, options);
  if (kLinuxCalls) {
    EXPECT_NE(Trace().find("O_TMPFILE, 0600) = -1 EOPNOTSUPP"), std::string::npos) << Trace();
  }
  EXPECT_NE(Trace().find(".tmp\", O_WRONLY|O_CREAT|O_EXCL"), std::string::npos) << Trace();
  if (c.complete) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(dir / "BULL.SCR"), SampleFixture("BULLETIN.SCR.txt"));
    EXPECT_EQ(ReadFile(dir / "BULL.BBS"), SampleFixture("BULLETIN.BBS.txt"));
    EXPECT_EQ(ListDir(dir.path()), kBoardFiles);
  } else {
    EXPECT_EQ(run.status, 255);
    ExpectLeftAsItWas(dir);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, NamedTemporariesTest,
    testing::Values(NamedCase{"Complete", {}, true},
                    NamedCase{"SecondRenameFails",
                              {"renameat2:error=EIO:when=2"},
                              false,
                              {"renameat:error=EIO:when=2"}},
                    NamedCase{"NoExchangeAndTheSecondRenameFails",
                              {"renameat2:error=EINVAL", "renameat:error=EIO:when=2"},
                              false}),
    [](const testing::TestParamInfo<NamedCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Runs under a memory limit.

// Why a run under a memory limit cannot be tried here; null where it can.
const char* WhyNoMemoryLimit() {
#if defined(__SANITIZE_ADDRESS__)
  return "the address sanitizer needs more address space than the limit leaves";
#else
  if (QUARL_BINARY_EMULATED) {
    return "the limit would bind the emulator, which keeps its own memory, not the program";
  }
  return nullptr;
#endif
}

// The sample board's run in `dir` with an address space of 32 MiB.
RunResult RunInLimitedMemory(const ScratchDir& dir) {
  Child child = StartQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"}, RLIM_INFINITY, rlim_t{32} << 20);
  RunResult run;
  run.output = Drain(child);
  run.status = Wait(child.pid);
  return run;
}

// Memory does not grow with the transfers: a log of 400,000 downloads by one
// caller runs to its end in an address space of 32 MB, and the bulletins list
// them all. (Running out of memory, error 7 with the bulletins as they were,
// is met at every allocation in turn by the allocation sweep.)

TEST(OutOfMemoryTest, ManyTransfersNeedNoMoreMemory) {
  if (const char* why = WhyNoMemoryLimit()) GTEST_SKIP() << why;
  ScratchDir dir;
  LayBoard(dir);
  constexpr int kDownloads = 400000;
  WriteFile(dir / "ACTIVITY.LOG", SampleLogAndDownloads(kDownloads));
  const RunResult run = RunInLimitedMemory(dir);
  EXPECT_EQ(run.status, 0);
  ExpectEndsWith(run.output, Trailer());
  const std::string plain = ReadFile(dir / "BULL.BBS");
  EXPECT_NE(plain.find("* F499999.ZIP    Downloaded \r\n"), std::string::npos);
}

// What still grows with its input is the list of exclusion entries: a
// QUARL.CFG of a million entries does not fit in 32 MiB, and the run ends
// with error 7, the bulletins as they were.
TEST(OutOfMemoryTest, IsErrorSevenAndLeavesTheBulletinsAsTheyWere) {
  if (const char* why = WhyNoMemoryLimit()) GTEST_SKIP() << why;
  ScratchDir dir;
  LayBoard(dir);
  std::string config = "Brackenholmsby BBS\r\n";
  for (int i = 0; i < 1000000; ++i) config += "[AREA" + std::to_string(100000 + i) + "]\r\n";
  WriteFile(dir / "QUARL.CFG", config);
  const RunResult run = RunInLimitedMemory(dir);
  EXPECT_EQ(run.status, 7);
  ExpectEndsWith(run.output, Report(7, kFatal));
  ExpectLeftAsItWas(dir);
}

// ---------------------------------------------------------------------------
// Overlapping runs on one bulletin, each with its own log: the pair in place
// afterwards is always one run's, and no lock file is left.

TEST(OverlappingRunsTest, LeaveAPairFromOneRun) {
  ScratchDir dir;
  LayBoard(dir);
  constexpr int kRuns = 20;
  for (int i = 0; i < kRuns; ++i) {
    WriteFile(dir / ("LOG" + std::to_string(i)), "16.00 CALLER " + std::to_string(100 + i) +
                                                     " [25] Logged on " + LocalDate(0) +
                                                     "\r\n16.01 * File [A.ZIP] d [A] Games\r\n");
  }
  auto caller = [](const std::string& bulletin) {
    const size_t at = bulletin.find("CALLER ");
    return at == std::string::npos ? std::string("none") : bulletin.substr(at + 7, 3);
  };
  for (int round = 0; round < 15; ++round) {
    std::vector<Child> children;
    for (int i = 0; i < kRuns; ++i)
      children.push_back(StartQuarl(dir.path(), {"LOG" + std::to_string(i), "BULL"}));
    for (const Child& child : children) {
      Drain(child);
      ASSERT_EQ(Wait(child.pid), 0);
    }
    const std::string colour = caller(ReadFile(dir / "BULL.SCR"));
    ASSERT_NE(colour, "none");
    ASSERT_EQ(colour, caller(ReadFile(dir / "BULL.BBS"))) << "round " << round;
  }
  std::vector<std::string> expected = kBoardFiles;
  for (int i = 0; i < kRuns; ++i) expected.push_back("LOG" + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDir(dir.path()), expected);
}

// Two pairs whose plain bulletins are links to one file in a third
// directory: the runs of both lock every directory they write in, in one
// order, so that overlapping runs on the two pairs put theirs in place one
// after the other, each complete, none taking another's live traces for an
// ended run's.
TEST(OverlappingRunsTest, OnPairsThatShareAFileTakeTurns) {
  ScratchDir base;
  const fs::path shared = base.path() / "shared";
  fs::create_directory(shared);
  WriteFile(shared / "BULL.BBS", "yesterday's plain bulletin\r\n");
  constexpr int kRuns = 10;
  for (const char* pair : {"a", "b"}) {
    const fs::path dir = base.path() / pair;
    fs::create_directory(dir);
    testing_util::LaySampleBoard(dir);
    fs::create_symlink("../shared/BULL.BBS", dir / "BULL.BBS");
    for (int i = 0; i < kRuns; ++i) {
      WriteFile(dir / ("LOG" + std::to_string(i)),
                "16.00 CALLER " + std::string(pair) + std::to_string(10 + i) + " [25] Logged on " +
                    LocalDate(0) + "\r\n16.01 * File [A.ZIP] d [A] Games\r\n");
    }
  }
  const fs::path errors = base.path() / "errors";
  const std::vector<std::string> to_errors = {"/bin/sh", "-c",
                                              "exec \"$0\" \"$@\" 2>>" + errors.string()};
  auto caller = [](const std::string& bulletin) {
    const size_t at = bulletin.find("CALLER ");
    return at == std::string::npos ? std::string("none") : bulletin.substr(at + 7, 3);
  };
  for (int round = 0; round < 5; ++round) {
    std::vector<Child> children;
    for (int i = 0; i < kRuns; ++i) {
      for (const char* pair : {"a", "b"}) {
        children.push_back(StartQuarl(base.path() / pair, {"LOG" + std::to_string(i), "BULL"},
                                      RLIM_INFINITY, RLIM_INFINITY, to_errors));
      }
    }
    for (const Child& child : children) {
      Drain(child);
      EXPECT_EQ(Wait(child.pid), 0) << "round " << round;
    }
    EXPECT_EQ(ReadFile(errors), "") << "round " << round;
    // The shared file is the last run's, whose colour bulletin is its twin.
    const std::string plain = caller(ReadFile(shared / "BULL.BBS"));
    EXPECT_TRUE(plain == caller(ReadFile(base.path() / "a" / "BULL.SCR")) ||
                plain == caller(ReadFile(base.path() / "b" / "BULL.SCR")))
        << "round " << round << ": " << plain;
  }
  for (const char* dir : {"a", "b", "shared"}) {
    for (const std::string& name : ListDir(base.path() / dir)) {
      EXPECT_FALSE(name.starts_with(".quarl-")) << dir << "/" << name;
    }
  }
}

// ---------------------------------------------------------------------------
// Killed runs leave nothing that piles up: a new bulletin has no name before
// it is put in place (in the portable POSIX build it has a name that tells
// its run), and the temporary names of runs that no longer exist are removed
// by the next run; those of a run still going are left alone.

TEST(KilledRunTest, LeavesNothingAfterTheNextRun) {
  ScratchDir dir;
  LayBoard(dir);
  WriteFile(dir / "ACTIVITY.LOG", LongLog(200000));
  Child child = StartQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"});
  const bool started = WaitForTemporaries(dir.path(), child.pid, 2);
  ::kill(child.pid, SIGKILL);
  ::close(child.output);
  EXPECT_EQ(Wait(child.pid), 128 + SIGKILL);
  ASSERT_TRUE(started) << "the temporary bulletins never appeared";
  std::vector<std::string> left = kBoardFiles;
  if (!kLinuxCalls) {
    const std::string killed = testing_util::TemporaryPrefix(child.pid);
    left.insert(left.begin(), {killed + "0.tmp", killed + "1.tmp"});
  }
  ExpectLeftAsItWas(dir, left);

  // A run killed where its bulletins had names, and a run still going; and
  // the same process number on another boot (another host on a shared
  // directory) and in another PID namespace (a container), which this run
  // cannot judge.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  Wait(gone);
  const std::string dead = testing_util::TemporaryPrefix(gone) + "0.tmp";
  const std::string alive = testing_util::TemporaryPrefix(::getpid()) + "7.tmp";
  const std::string gone_pid = "-" + std::to_string(gone) + "-0.tmp";
  const std::string other_boot =
      ".quarl-0123456789abcdef0123456789abcdef-" + testing_util::PidNamespaceNumber() + gone_pid;
  const std::string other_space = ".quarl-" + testing_util::BootDigits() + "-17" + gone_pid;
  for (const std::string& name :
       {dead, dead + ".x", alive, std::string(".quarl-x-1.tmp"), other_boot, other_space})
    WriteFile(dir / name, "left behind");
  WriteFile(dir / "ACTIVITY.LOG", SampleLog());
  EXPECT_EQ(RunQuarl(dir.path(), {"ACTIVITY.LOG", "BULL"}).status, 0);
  std::vector<std::string> expected = kBoardFiles;
  expected.insert(expected.end(), {dead + ".x", alive, ".quarl-x-1.tmp", other_boot, other_space});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDir(dir.path()), expected);
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"), SampleFixture("BULLETIN.BBS.txt"));
}

}  // namespace
}  // namespace quarl
