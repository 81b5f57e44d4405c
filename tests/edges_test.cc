// The program at the edges that real boards meet: links that another user
// planted on the way to a file, locks that cannot be had, a run killed or
// signalled while it puts the pair in place, rights that cannot be carried
// over, temporaries of other hosts and containers, too little memory to
// start, names that hold control codes, and opens that a signal interrupts.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "posix/seam.h"
#include "posix/the_system.h"
#include "run.h"
#include "shim_test_util.h"
#include "test_util.h"

namespace quarl {
namespace {

namespace fs = std::filesystem;
namespace shim = testing_util::shim;
using testing_util::ListDir;
using testing_util::LocalDate;
using testing_util::ReadFile;
using testing_util::RunResult;
using testing_util::SampleFixture;
using testing_util::ScratchDir;
using testing_util::WriteFile;

constexpr bool kLinuxCalls = QUARL_LINUX;

const std::string kOldColour = "yesterday's colour bulletin\r\n";
const std::string kOldPlain = "yesterday's plain bulletin\r\n";
const std::vector<std::string> kBoardFiles = {"ACTIVITY.LOG", "BULL.BBS", "BULL.SCR", "QUARL.CFG"};

// Users that are not the run's: the board's user and a third one. Their
// numbers need no entry in /etc/passwd.
constexpr uid_t kBoardUser = 4242;
constexpr uid_t kOtherUser = 4343;

void LayBoard(const ScratchDir& dir) {
  testing_util::LaySampleBoard(dir.path());
  WriteFile(dir / "BULL.SCR", kOldColour);
  WriteFile(dir / "BULL.BBS", kOldPlain);
}

bool OldPair(const ScratchDir& dir) {
  return ReadFile(dir / "BULL.SCR") == kOldColour && ReadFile(dir / "BULL.BBS") == kOldPlain;
}

bool NewPair(const ScratchDir& dir) {
  return ReadFile(dir / "BULL.SCR") == SampleFixture("BULLETIN.SCR.txt") &&
         ReadFile(dir / "BULL.BBS") == SampleFixture("BULLETIN.BBS.txt");
}

std::string Canonical(const ScratchDir& dir) { return fs::canonical(dir.path()).string(); }

// A test that needs what this machine may not give it (root, a tool): it is
// skipped with the reason, and fails under CI=true, where it must run.
#define SKIP_OR_FAIL_UNLESS(condition, reason)                                   \
  do {                                                                           \
    if (!(condition)) {                                                          \
      const char* ci = std::getenv("CI");                                        \
      if (ci != nullptr && std::string(ci) == "true") FAIL() << (reason);        \
      GTEST_SKIP() << (reason) << " (.ci/run gives it; under CI=true it fails)"; \
    }                                                                            \
  } while (false)

#define NEEDS_ROOT() \
  SKIP_OR_FAIL_UNLESS(::geteuid() == 0, "needs root, to give files and links to other users")

// The whole run in `dir`, in this process, with the console and standard
// error to strings.
struct HereRun {
  int status = -1;
  std::string console;
  std::string error;
};

HereRun RunHere(const ScratchDir& dir, const std::string& command_line = "ACTIVITY.LOG BULL") {
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  StringSink out, error;
  std::unique_ptr<Console> console = Console::ForStream(out);
  RunEnvironment env{posix::TheSystem().Disk(), *console, LocalDate(0), nullptr};
  env.error_stream = &error;
  HereRun run;
  run.status = RunSequence(command_line, env);
  fs::current_path(previous);
  run.console = out.data;
  run.error = error.data;
  return run;
}

// The built program in `dir` as user `uid` (group the same number), with
// `limit` on the resource `resource` where given.
RunResult RunQuarlAs(const fs::path& dir, const std::vector<std::string>& args, uid_t uid,
                     int resource = -1, rlim_t limit = 0) {
  const fs::path out_path = dir.parent_path() / (dir.filename().string() + ".out");
  const fs::path error_path = dir.parent_path() / (dir.filename().string() + ".err");
  // Another user may not reach the build tree (a clone in a directory of
  // mode 0700): that user runs a copy beside the board's directory, under
  // the emulator where the tests have one.
  fs::path program = QUARL_BINARY;
  const bool copied = uid != ::geteuid();
  if (copied) {
    program = dir.parent_path() / (dir.filename().string() + ".quarl");
    fs::copy_file(QUARL_PROGRAM_FILE, program, fs::copy_options::overwrite_existing);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  }
  std::vector<std::string> words;
  if (copied && QUARL_BINARY_EMULATED) {
    words = {"/bin/sh", "-c", std::string("exec ") + QUARL_EMULATOR + " \"$0\" \"$@\""};
  }
  words.push_back(program.string());
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int error = ::open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || error < 0 || in < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(out, 1);
    ::dup2(error, 2);
    ::dup2(in, 0);
    // Nothing of the test's own goes with it: a limit on handles is the run's alone.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    if (uid != ::geteuid() &&
        (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) {
      ::_exit(126);
    }
    const struct rlimit bound = {limit, limit};
    if (resource >= 0 && ::setrlimit(resource, &bound) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  RunResult run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.output = ReadFile(out_path);
  run.error = ReadFile(error_path);
  fs::remove(out_path);
  fs::remove(error_path);
  if (copied) fs::remove(program);
  return run;
}

RunResult RunQuarl(const ScratchDir& dir,
                   const std::vector<std::string>& args = {"ACTIVITY.LOG", "BULL"}) {
  return RunQuarlAs(dir.path(), args, ::geteuid());
}

// A symbolic link that belongs to `owner`.
void Link(const fs::path& link, const fs::path& target, uid_t owner) {
  fs::create_symlink(target, link);
  ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0) << link;
}

// ---------------------------------------------------------------------------
// A link planted by another user on the way to a file (the file itself or a
// directory of its path, dangling or not): the run ends with 75 before
// anything is written, the link, its target and the old pair untouched, and
// the line on standard error names the link.

struct LinkCase {
  const char* name;
  // Plants the link in the board `dir`, leading into `outside`.
  std::function<void(const fs::path& dir, const fs::path& outside)> plant;
  std::vector<std::string> args;
  std::string link;  // as the line names it, under the board's directory
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class ForeignLinkTest : public testing::TestWithParam<LinkCase> {};

TEST_P(ForeignLinkTest, EndsTheRunWithSeventyFiveAndWritesNothing) {
  NEEDS_ROOT();
  const LinkCase& c = GetParam();
  ScratchDir dir, outside;
  LayBoard(dir);
  ::chmod(outside.path().c_str(), 0700);  // root's alone
  WriteFile(outside / "SECRET", "root's own file\n");
  // The board's user owns the board's directory, as on a real board.
  ASSERT_EQ(::chown(dir.path().c_str(), kBoardUser, kBoardUser), 0);
  c.plant(dir.path(), outside.path());
  const std::string target = fs::read_symlink(dir / c.link).string();
  const std::vector<std::string> board = ListDir(dir.path());
  const std::vector<std::string> there = ListDir(outside.path());

  const RunResult run = RunQuarl(dir, c.args);

  EXPECT_EQ(run.status, 75);
  EXPECT_EQ(run.error, "quarl: " + Canonical(dir) + "/" + c.link +
                           ": symbolic link owned by another user " + "(error 75)\n");
  EXPECT_EQ(ListDir(dir.path()), board);
  EXPECT_EQ(fs::read_symlink(dir / c.link).string(), target);
  EXPECT_EQ(ListDir(outside.path()), there);
  EXPECT_EQ(ReadFile(outside / "SECRET"), "root's own file\n");
  if (fs::is_regular_file(fs::symlink_status(dir / "BULL.SCR"))) {
    EXPECT_EQ(ReadFile(dir / "BULL.SCR"), kOldColour);
  }
  if (fs::is_regular_file(fs::symlink_status(dir / "BULL.BBS"))) {
    EXPECT_EQ(ReadFile(dir / "BULL.BBS"), kOldPlain);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Links, ForeignLinkTest,
    testing::Values(LinkCase{"TheColourBulletin",
                             [](const fs::path& dir, const fs::path& outside) {
                               fs::remove(dir / "BULL.SCR");
                               Link(dir / "BULL.SCR", outside / "SECRET", kBoardUser);
                             },
                             {"ACTIVITY.LOG", "BULL"},
                             "BULL.SCR"},
                    LinkCase{"APlainBulletinThatDangles",
                             [](const fs::path& dir, const fs::path& outside) {
                               fs::remove(dir / "BULL.BBS");
                               Link(dir / "BULL.BBS", outside / "NEW", kBoardUser);
                             },
                             {"ACTIVITY.LOG", "BULL"},
                             "BULL.BBS"},
                    LinkCase{"ADirectoryOnTheWay",
                             [](const fs::path& dir, const fs::path& outside) {
                               Link(dir / "B", outside, kBoardUser);
                             },
                             {"ACTIVITY.LOG", "B/BULL"},
                             "B"},
                    LinkCase{"ALinkFoundWithoutRegardToCase",
                             [](const fs::path& dir, const fs::path& outside) {
                               fs::remove(dir / "BULL.SCR");
                               Link(dir / "bull.scr", outside / "SECRET", kBoardUser);
                             },
                             {"ACTIVITY.LOG", "BULL"},
                             "bull.scr"},
                    LinkCase{"ALinkInsideATrustedOne",
                             [](const fs::path& dir, const fs::path& outside) {
                               fs::create_directory(dir / "SUB");
                               Link(dir / "SUB" / "BULL.SCR", outside / "SECRET", kBoardUser);
                               Link(dir / "MINE", "SUB", 0);  // root's own: followed
                             },
                             {"ACTIVITY.LOG", "MINE/BULL"},
                             "SUB/BULL.SCR"},
                    LinkCase{"TheConfiguration",
                             [](const fs::path& dir, const fs::path& outside) {
                               fs::rename(dir / "QUARL.CFG", outside / "CFG");
                               Link(dir / "QUARL.CFG", outside / "CFG", kBoardUser);
                             },
                             {"ACTIVITY.LOG", "BULL"},
                             "QUARL.CFG"},
                    LinkCase{"TheLog",
                             [](const fs::path& dir, const fs::path& outside) {
                               fs::rename(dir / "ACTIVITY.LOG", outside / "LOG");
                               Link(dir / "ACTIVITY.LOG", outside / "LOG", kBoardUser);
                             },
                             {"ACTIVITY.LOG", "BULL"},
                             "ACTIVITY.LOG"}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// The links a run may follow: its own user's and root's. Run as the board's
// user, a link of root's leads to the file it names, which is replaced; a
// link of a third user is refused.
TEST(TrustedLinkTest, TheRunsOwnUsersAndRootsAreFollowed) {
  NEEDS_ROOT();
  ScratchDir dir, elsewhere;
  LayBoard(dir);
  WriteFile(elsewhere / "COLOUR", kOldColour);
  for (const ScratchDir* d : {&dir, &elsewhere}) {
    ASSERT_EQ(::chown(d->path().c_str(), kBoardUser, kBoardUser), 0);
    for (const std::string& name : ListDir(d->path())) {
      ASSERT_EQ(::chown((d->path() / name).c_str(), kBoardUser, kBoardUser), 0);
    }
  }
  fs::remove(dir / "BULL.SCR");
  Link(dir / "BULL.SCR", elsewhere / "COLOUR", 0);
  RunResult run = RunQuarlAs(dir.path(), {"ACTIVITY.LOG", "BULL"}, kBoardUser);
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(ReadFile(elsewhere / "COLOUR"), SampleFixture("BULLETIN.SCR.txt"));
  EXPECT_TRUE(fs::is_symlink(dir / "BULL.SCR"));

  fs::remove(dir / "BULL.SCR");
  Link(dir / "BULL.SCR", elsewhere / "COLOUR", kOtherUser);
  run = RunQuarlAs(dir.path(), {"ACTIVITY.LOG", "BULL"}, kBoardUser);
  EXPECT_EQ(run.status, 75);
  EXPECT_EQ(run.error, "quarl: " + Canonical(dir) +
                           "/BULL.SCR: symbolic link owned by another user (error 75)\n");
}

// ---------------------------------------------------------------------------
// The lock, or no run: where the lock cannot be had, the run fails before
// the pair is touched, and the line names the bulletins' directory.

class LockTest : public testing::Test {
 protected:
  void TearDown() override {
    shim::TakeAway(0);
    posix::SetLockWait(std::chrono::seconds(30));
  }
};

TEST_F(LockTest, ALockTheSystemRefusesFailsTheRun) {
  NEEDS_SHIM();
  ScratchDir dir;
  LayBoard(dir);
  shim::TakeAway(shim::kLock);  // ENOLCK, as on NFS without a lock daemon
  const HereRun run = RunHere(dir);
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(
      run.console.ends_with("\r\n* ERROR:  67 -- An unexpected FATAL error has occurred.\r\n"))
      << run.console;
  EXPECT_EQ(run.error, "quarl: " + Canonical(dir) + ": No locks available (error 67)\n");
  EXPECT_TRUE(OldPair(dir));
  EXPECT_EQ(ListDir(dir.path()), kBoardFiles);
}

// A run stopped or hung while it holds the lock (here: the test holds it):
// the next waits for it only so long, then fails with 70.
TEST_F(LockTest, ALockHeldTooLongFailsTheRunWithSeventy) {
  ScratchDir dir;
  LayBoard(dir);
  const int held = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  posix::SetLockWait(std::chrono::milliseconds(300));
  const HereRun run = RunHere(dir);
  ::close(held);
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(
      run.console.ends_with("\r\n* ERROR:  70 -- An unexpected FATAL error has occurred.\r\n"))
      << run.console;
  EXPECT_EQ(run.error, "quarl: " + Canonical(dir) +
                           ": locked by another run, which did not let go within 0.3 seconds "
                           "(error 70)\n");
  EXPECT_TRUE(OldPair(dir));
  EXPECT_EQ(ListDir(dir.path()), kBoardFiles);
}

// The same with the program as it is built: it waits 30 seconds.
TEST(LockWaitTest, TheBuiltProgramWaitsThirtySecondsForAHeldLock) {
  ScratchDir dir;
  LayBoard(dir);
  const int held = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const RunResult run = RunQuarl(dir);
  ::close(held);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.error, "quarl: " + Canonical(dir) +
                           ": locked by another run, which did not let go within 30 seconds "
                           "(error 70)\n");
  EXPECT_TRUE(OldPair(dir));
}

// Too few file handles: every run either completes with the new pair or
// fails with 67 and leaves the old pair: at an open of a file, or at the look
// into the bulletins' directory under the lock, which the line names.
TEST(FileHandleLimitTest, EveryLimitGivesTheOldPairOrTheNew) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers need handles of their own to report what they find";
#endif
  if (QUARL_BINARY_EMULATED) GTEST_SKIP() << "the limit would bind the emulator's handles too";
  ScratchDir dir;
  LayBoard(dir);
  int complete = 0;
  for (rlim_t limit = 5; limit <= 20; ++limit) {
    WriteFile(dir / "BULL.SCR", kOldColour);
    WriteFile(dir / "BULL.BBS", kOldPlain);
    const RunResult run =
        RunQuarlAs(dir.path(), {"ACTIVITY.LOG", "BULL"}, ::geteuid(), RLIMIT_NOFILE, limit);
    const std::string what = "limit " + std::to_string(limit);
    EXPECT_EQ(ListDir(dir.path()), kBoardFiles) << what;
    if (run.status == 0) {
      ++complete;
      EXPECT_TRUE(NewPair(dir)) << what;
      continue;
    }
    if (run.status == 255) {
      EXPECT_TRUE(
          run.output.ends_with("\r\n* ERROR:  67 -- An unexpected FATAL error has "
                               "occurred.\r\n"))
          << what;
      EXPECT_EQ(run.error, "quarl: " + Canonical(dir) + ": Too many open files (error 67)\n")
          << what;
    } else {
      EXPECT_EQ(run.status, 67) << what << ": " << run.error;
      EXPECT_TRUE(run.error.ends_with(": Too many open files (error 67)\n")) << what << run.error;
    }
    EXPECT_TRUE(OldPair(dir)) << what;
  }
  EXPECT_GT(complete, 0);
}

// With the lock held by another run, no limit on handles lets a run put its
// pair in place: it waits and fails with 70, or fails for want of a handle
// with 67, the old pair kept either way.
TEST_F(LockTest, NoLimitOnHandlesLetsARunPastAHeldLock) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers need handles of their own to report what they find";
#endif
  if (QUARL_BINARY_EMULATED) GTEST_SKIP() << "the limit would bind the emulator's handles too";
  ScratchDir dir;
  LayBoard(dir);
  const int held = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  posix::SetLockWait(std::chrono::milliseconds(50));
  struct rlimit before {};
  ::getrlimit(RLIMIT_NOFILE, &before);
  const int lowest = ::dup(0);  // the handles in use are below it
  ::close(lowest);
  for (int more = 1; more <= 24; ++more) {
    struct rlimit limit = before;
    limit.rlim_cur = static_cast<rlim_t>(lowest + more);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const HereRun run = RunHere(dir);
    ::setrlimit(RLIMIT_NOFILE, &before);
    const std::string what = std::to_string(more) + " handles: " + run.error;
    EXPECT_TRUE(run.status == 67 || run.status == 255) << what;
    if (run.status == 255) {
      EXPECT_TRUE(run.error.ends_with("(error 70)\n") || run.error.ends_with("(error 67)\n"))
          << what;
    }
    EXPECT_TRUE(OldPair(dir)) << what;
    EXPECT_EQ(ListDir(dir.path()), kBoardFiles) << what;
  }
  ::close(held);
}

// ---------------------------------------------------------------------------
// A file system with neither an exchange of two names nor second names nor
// files without a name (FAT): the old colour bulletin is copied aside, so
// that a failure after it was replaced, even once both are in place, puts
// the old pair back.

struct PoorCase {
  const char* name;
  shim::Plan plan;  // which call fails: the last of those it counts...
  int after = 0;    // ...but so many
};

void PrintTo(const PoorCase& c, std::ostream* os) { *os << c.name; }

class PoorFileSystemTest : public testing::TestWithParam<PoorCase> {};

TEST_P(PoorFileSystemTest, AFailureAfterTheFirstReplacementPutsTheOldPairBack) {
  NEEDS_SHIM();
  ScratchDir dir;
  LayBoard(dir);
  shim::TakeAway(shim::kPoorFileSystem);
  shim::Plan plan = GetParam().plan;
  shim::Arm(plan);  // counted only, in a run that completes
  ASSERT_EQ(RunHere(dir).status, 0);
  plan.fail_at = shim::Disarm() - GetParam().after;
  ASSERT_GT(plan.fail_at, 0);
  LayBoard(dir);
  shim::Arm(plan);
  const HereRun run = RunHere(dir);
  const std::string failed = shim::Failed();
  shim::Disarm();
  shim::TakeAway(0);
  EXPECT_EQ(run.status, 255) << failed;
  EXPECT_TRUE(run.console.ends_with("\r\n* ERROR:  57 -- Device I/O error.\r\n")) << run.console;
  EXPECT_EQ(std::count(run.error.begin(), run.error.end(), '\n'), 1) << run.error;
  EXPECT_TRUE(OldPair(dir)) << failed;
  EXPECT_EQ(ListDir(dir.path()), kBoardFiles) << failed;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PoorFileSystemTest,
    testing::Values(
        // The flush of the directory once both are in place, before the
        // two of the directory as the traces go.
        PoorCase{"TheDirectorySyncAfterBoth", {.error = EIO, .only = "fsync"}, 2},
        // The new plain bulletin's last close.
        PoorCase{"ThePlainBulletinsClose", {.error = EIO, .only = "close", .path = ".BULL.BBS"}},
        // Its rename onto its name.
        PoorCase{"ThePlainBulletinsRename",
                 {.error = EIO, .only = "rename", .path = "BULL.BBS", .exact = true}}),
    [](const testing::TestParamInfo<PoorCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A run killed between its two replacements (by SIGKILL, which no program can
// hold): the next run on the pair completes the commit before anything else,
// here one that then fails in its scan, so that what is left is the killed
// run's new pair, with a warning.

// What the board's directory holds but the board's files.
std::vector<std::string> Traces(const ScratchDir& dir) {
  std::vector<std::string> traces;
  for (const std::string& name : ListDir(dir.path())) {
    if (name.starts_with(".quarl-")) traces.push_back(name);
  }
  return traces;
}

// Runs the pair's commit in a child of this process, which is ended by
// `action` before its `nth` rename to `target`; `fail` and `also` arm the
// shim too. Returns how the child ended (the run's status where it ended by
// itself), its standard error in `error` where given.
int RunKilled(const ScratchDir& dir, unsigned taken_away, const char* target, int nth,
              void (*action)(), const shim::Plan& fail = {}, const shim::Plan& also = {},
              std::string* error = nullptr) {
  const fs::path error_path = dir.path().parent_path() / (dir.path().filename().string() + ".e");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    shim::TakeAway(taken_away);
    posix::TheSystem().InstallSignalHandlers();
    shim::Arm(fail);
    shim::ArmAlso(also);
    shim::Before("", target, nth, action);
    const HereRun run = RunHere(dir);
    shim::Disarm();
    if (error != nullptr) WriteFile(error_path, run.error);
    std::_Exit(run.status);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (error != nullptr) {
    *error = ReadFile(error_path);
    fs::remove(error_path);
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

void KillSelf() { ::kill(::getpid(), SIGKILL); }

// A log whose third line is too long: the scan fails with 5 after the
// bulletins are open.
void SpoilLog(const ScratchDir& dir) {
  WriteFile(dir / "ACTIVITY.LOG", "--\r\n--\r\n" + std::string(40000, 'x') + "\r\n");
}

const std::string kCompleted =
    "quarl: warning: BULL.SCR and BULL.BBS: put in place the new pair of a run that was ended "
    "while it replaced them\n";
const std::string kPutBack =
    "quarl: warning: BULL.SCR and BULL.BBS: put back the old pair, as a run that was ended had "
    "begun to\n";

// The next run on the pair, one that fails in its scan after it settled
// what the run before left: that is what stays, with its warning.
void ExpectTheNextRunSettles(const ScratchDir& dir, const std::string& warning, bool new_pair) {
  SpoilLog(dir);
  const RunResult next = RunQuarl(dir);
  EXPECT_EQ(next.status, 5);
  EXPECT_TRUE(next.error.starts_with(warning)) << next.error;
  EXPECT_TRUE(new_pair ? NewPair(dir) : OldPair(dir));
  EXPECT_EQ(ListDir(dir.path()), kBoardFiles);
}

struct KillCase {
  const char* name;
  unsigned taken_away;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class KilledInTheCommitTest : public testing::TestWithParam<KillCase> {};

TEST_P(KilledInTheCommitTest, TheNextRunCompletesTheNewPair) {
  NEEDS_SHIM();
  ScratchDir dir;
  LayBoard(dir);
  ASSERT_EQ(RunKilled(dir, GetParam().taken_away, "BULL.BBS", 1, KillSelf), 128 + SIGKILL);
  // The instant the kill left: the new colour bulletin beside the old plain one.
  EXPECT_EQ(ReadFile(dir / "BULL.SCR"), SampleFixture("BULLETIN.SCR.txt"));
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"), kOldPlain);
  EXPECT_FALSE(Traces(dir).empty());

  SpoilLog(dir);
  const RunResult next = RunQuarl(dir);
  EXPECT_EQ(next.status, 5);
  EXPECT_TRUE(next.error.starts_with(kCompleted)) << next.error;
  EXPECT_EQ(std::count(next.error.begin(), next.error.end(), '\n'), 2) << next.error;
  EXPECT_TRUE(NewPair(dir));
  EXPECT_EQ(ListDir(dir.path()), kBoardFiles);
}

// Killed while it put the old pair back after the second replacement
// failed: the next run finishes putting it back.
TEST_P(KilledInTheCommitTest, KilledTakingBackTheNextRunPutsTheOldPairBack) {
  NEEDS_SHIM();
  ScratchDir dir;
  LayBoard(dir);
  // The .BBS's first rename onto its name fails; the .SCR's is taken back
  // by its second (an exchange again, or the rename back where the build has
  // no exchange) or its third (where the exchange it tried was refused).
  const shim::Plan fail{
      .fail_at = 1, .error = EIO, .only = "rename", .path = "BULL.BBS", .exact = true};
  const int take_back = kLinuxCalls && (GetParam().taken_away & shim::kExchange) != 0 ? 3 : 2;
  ASSERT_EQ(RunKilled(dir, GetParam().taken_away, "BULL.SCR", take_back, KillSelf, fail),
            128 + SIGKILL);
  ExpectTheNextRunSettles(dir, kPutBack, false);
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, KilledInTheCommitTest,
    testing::Values(KillCase{"WithExchange", 0},
                    KillCase{"WithSecondNamesAlone", shim::kExchange | shim::kNameless},
                    KillCase{"WithNeither", shim::kPoorFileSystem}),
    [](const testing::TestParamInfo<KillCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Every signal that would end the run and can be held is held while the pair
// is put in place: the run ends by it once the pair is whole.

void Raise(int signal_number) { ::kill(::getpid(), signal_number); }
int signal_to_raise = 0;
void RaiseChosen() { Raise(signal_to_raise); }

class HeldSignalTest : public testing::TestWithParam<int> {};

TEST_P(HeldSignalTest, EndsTheRunOnlyOnceThePairIsWhole) {
  NEEDS_SHIM();
  ScratchDir dir;
  LayBoard(dir);
  signal_to_raise = GetParam();
  EXPECT_EQ(RunKilled(dir, 0, "BULL.BBS", 1, RaiseChosen), 128 + GetParam());
  EXPECT_TRUE(NewPair(dir));
  EXPECT_EQ(ListDir(dir.path()), kBoardFiles);
}

INSTANTIATE_TEST_SUITE_P(Signals, HeldSignalTest,
                         testing::Values(SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                         SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT, SIGABRT),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// ---------------------------------------------------------------------------
// The old bulletin's permission bits and owner, carried over to the new one
// or the run fails before the pair is touched.

struct RightsCase {
  const char* name;
  const char* call;
  int error;
  int number;
  bool root;  // needs root: the old bulletin belongs to another user
};

void PrintTo(const RightsCase& c, std::ostream* os) { *os << c.name; }

class RightsTest : public testing::TestWithParam<RightsCase> {};

TEST_P(RightsTest, ThatCannotBeCarriedOverFailTheRun) {
  NEEDS_SHIM();
  const RightsCase& c = GetParam();
  if (c.root) NEEDS_ROOT();
  ScratchDir dir;
  LayBoard(dir);
  ::chmod((dir / "BULL.SCR").c_str(), 0644);
  if (c.root) {
    ASSERT_EQ(::chown((dir / "BULL.SCR").c_str(), kBoardUser, kBoardUser), 0);
  }
  shim::Arm(shim::Plan{1, c.error, c.call});
  const HereRun run = RunHere(dir);
  shim::Disarm();
  EXPECT_EQ(run.status, c.number);
  EXPECT_TRUE(run.error.starts_with("quarl: BULL.SCR: ")) << run.error;
  EXPECT_TRUE(OldPair(dir));
  EXPECT_EQ(ListDir(dir.path()), kBoardFiles);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RightsTest,
    testing::Values(RightsCase{"PermissionBitsFailing", "fchmod", EIO, 57, false},
                    RightsCase{"PermissionBitsRefused", "fchmod", EPERM, 75, false},
                    RightsCase{"OwnerFailing", "fchown", EIO, 57, true},
                    RightsCase{"OwnerRefusedToRoot", "fchown", EPERM, 75, true}),
    [](const testing::TestParamInfo<RightsCase>& info) { return info.param.name; });

// Where the run may set the owner (root), the new bulletin gets the old
// one's owner and bits; where it may not (another user), it is the run's
// own, with the old bits, as any file that user makes.
TEST(RightsCarriedOverTest, OwnerWhereTheRunMaySetItAndTheBitsAlways) {
  NEEDS_ROOT();
  ScratchDir dir;
  LayBoard(dir);
  ASSERT_EQ(::chown((dir / "BULL.SCR").c_str(), kBoardUser, kOtherUser), 0);
  ::chmod((dir / "BULL.SCR").c_str(), 0640);
  ASSERT_EQ(RunQuarl(dir).status, 0);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "BULL.SCR").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kBoardUser);
  EXPECT_EQ(st.st_gid, kOtherUser);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  LayBoard(dir);
  ASSERT_EQ(::chown(dir.path().c_str(), kBoardUser, kBoardUser), 0);
  for (const std::string& name : ListDir(dir.path())) {
    ASSERT_EQ(::chown((dir / name).c_str(), kBoardUser, kBoardUser), 0);
  }
  ASSERT_EQ(::chown((dir / "BULL.SCR").c_str(), kOtherUser, kOtherUser), 0);
  ::chmod((dir / "BULL.SCR").c_str(), 0666);
  const RunResult run = RunQuarlAs(dir.path(), {"ACTIVITY.LOG", "BULL"}, kBoardUser);
  EXPECT_EQ(run.status, 0) << run.error;
  ASSERT_EQ(::stat((dir / "BULL.SCR").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kBoardUser);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_TRUE(NewPair(dir));
}

// ---------------------------------------------------------------------------
// A run in another PID namespace (a container) beside a live run whose new
// bulletins have names (a file system without files that have none, made
// so by strace): it cannot see that run's process, so it leaves its
// temporaries alone, and the live run completes.

// The sample board's log, then enough lines of nothing to keep a scan busy
// long after its console's pipe is full.
std::string LongLog() {
  std::string log = testing_util::SampleLog();
  for (int i = 0; i < 200000; ++i) log += "15.11 Node 1 waiting for caller\r\n";
  return log;
}

// The program with `prefix` before it, in `dir`, its console into a pipe
// that nobody reads yet (`output`), so that it waits there during its scan.
pid_t StartBlocked(const ScratchDir& dir, std::vector<std::string> command, int* output) {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  command.insert(command.end(), {QUARL_BINARY, "ACTIVITY.LOG", "BULL"});
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(ends[1], 1);
    ::close(ends[0]);
    ::close(ends[1]);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  *output = ends[0];
  return pid;
}

size_t NamedTemporaries(const ScratchDir& dir) {
  size_t count = 0;
  for (const std::string& name : ListDir(dir.path())) {
    count += name.starts_with(".quarl-") && name.ends_with(".tmp");
  }
  return count;
}

TEST(OtherNamespaceTest, ARunInAContainerLeavesALiveRunsTemporariesAlone) {
  if (!kLinuxCalls) GTEST_SKIP() << "only the Linux build tells one namespace from another";
  if (QUARL_BINARY_EMULATED) GTEST_SKIP() << "strace would count the emulator's own calls";
  SKIP_OR_FAIL_UNLESS(::geteuid() == 0 && std::system("unshare --pid --fork true") == 0 &&
                          std::system("strace -qq -o /dev/null true") == 0,
                      "needs root, unshare (util-linux) and strace");
  ScratchDir dir;
  LayBoard(dir);
  WriteFile(dir / "ACTIVITY.LOG", LongLog());
  // Of the opens that name the directory (opened itself relative to its
  // parent), each bulletin's second is its file without a name: refused (the
  // 2nd and the 5th, the 3rd being the named file made instead).
  int output = -1;
  const pid_t live =
      StartBlocked(dir,
                   {"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", "/dev/null",
                    "-P", Canonical(dir), "-e", "inject=openat:error=EOPNOTSUPP:when=2..5+3"},
                   &output);
  ASSERT_GT(live, 0);
  for (int i = 0; i < 6000 && NamedTemporaries(dir) < 2; ++i) ::usleep(10000);
  ASSERT_EQ(NamedTemporaries(dir), 2u) << "the live run's temporaries never appeared";
  const std::vector<std::string> live_temporaries = ListDir(dir.path());

  const std::string command = "cd '" + dir.path().string() + "' && unshare --pid --fork " +
                              QUARL_BINARY + " ACTIVITY.LOG BULL >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  for (const std::string& name : live_temporaries) {
    EXPECT_TRUE(fs::exists(dir / name)) << name << " was taken for a dead run's";
  }

  char buffer[1 << 16];
  while (::read(output, buffer, sizeof buffer) > 0) {
  }
  ::close(output);
  int status = 0;
  ::waitpid(live, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ListDir(dir.path()), kBoardFiles);
}

// ---------------------------------------------------------------------------
// Too little memory to start: from the first instruction, running out of
// memory is error 7 with its line, never an abort (status 255 with error 7
// where it is met while the pair is closed). Limits so low that the system
// cannot even load the program (status 127) come before it.

TEST(TooLittleMemoryTest, EveryLimitEndsInSevenOrACompleteRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limits leave";
#endif
  if (QUARL_BINARY_EMULATED) GTEST_SKIP() << "the limit would bind the emulator, not the program";
  ScratchDir dir;
  LayBoard(dir);
  int sevens = 0, complete = 0;
  // From a limit under which the run completes down to one under which the
  // program cannot even be loaded.
  bool loaded = true;
  for (rlim_t kib = 12288; kib >= 512 && loaded; kib -= 32) {
    const RunResult run =
        RunQuarlAs(dir.path(), {"ACTIVITY.LOG", "BULL"}, ::geteuid(), RLIMIT_AS, kib << 10);
    const std::string what = std::to_string(kib) + " KiB: " + run.error;
    // 255: the same, met while the pair was to be put in place.
    ASSERT_TRUE(run.status == 0 || run.status == 7 || run.status == 255 || run.status == 127)
        << what;
    if (run.status == 7 || run.status == 255) {
      ++sevens;
      EXPECT_TRUE(run.error.ends_with("out of memory (error 7)\n")) << what;
      EXPECT_EQ(std::count(run.error.begin(), run.error.end(), '\n'), 1) << what;
      EXPECT_TRUE(OldPair(dir)) << what;
    }
    if (run.status == 0) {
      ++complete;
      EXPECT_TRUE(NewPair(dir)) << what;
      LayBoard(dir);
    }
    EXPECT_EQ(ListDir(dir.path()), kBoardFiles) << what;
    loaded = run.status != 127;
  }
  EXPECT_GT(sevens, 0);
  EXPECT_GT(complete, 0);
}

// ---------------------------------------------------------------------------
// A name with control codes is refused (64), or fails otherwise, and the
// line on standard error shows them as \xHH: one line, no code reaching the
// sysop's terminal or mail.

struct ControlNameCase {
  const char* name;
  std::string bulletin;
  int number;
  std::string line;
};

void PrintTo(const ControlNameCase& c, std::ostream* os) { *os << c.name; }

class ControlCodesInANameTest : public testing::TestWithParam<ControlNameCase> {};

TEST_P(ControlCodesInANameTest, AreWrittenAsHexOnStandardError) {
  const ControlNameCase& c = GetParam();
  ScratchDir dir;
  LayBoard(dir);
  const RunResult run = RunQuarl(dir, {"ACTIVITY.LOG", c.bulletin});
  EXPECT_EQ(run.status, c.number);
  EXPECT_EQ(run.error, c.line);
  EXPECT_TRUE(OldPair(dir));
}

INSTANTIATE_TEST_SUITE_P(
    Names, ControlCodesInANameTest,
    testing::Values(
        ControlNameCase{"Newline", "BU\nLL", 64,
                        "quarl: BU\\x0ALL.SCR: a file's name may not hold \"\\x0A\" (error 64)\n"},
        ControlNameCase{
            "Escape", "\x1b[2JBULL", 64,
            "quarl: \\x1B[2JBULL.SCR: a file's name may not hold \"\\x1B\" (error 64)\n"},
        ControlNameCase{"Bell", "BULL\a", 64,
                        "quarl: BULL\\x07.SCR: a file's name may not hold \"\\x07\" (error 64)\n"},
        ControlNameCase{"DeleteInAMissingDirectory", "NO\x7f/BULL", 76,
                        "quarl: NO\\x7F/BULL.SCR: No such file or directory (error 76)\n"}),
    [](const testing::TestParamInfo<ControlNameCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// An open that a signal interrupts (EINTR) is made again: every open of the
// run interrupted once, and the run completes.

TEST(InterruptedOpenTest, EveryOpenInterruptedOnceIsMadeAgain) {
  NEEDS_SHIM();
  for (const unsigned poorer : {0u, unsigned{shim::kPoorFileSystem}}) {
    ScratchDir dir;
    LayBoard(dir);
    shim::TakeAway(poorer);
    shim::Arm(shim::Plan{.fail_at = 1, .error = EINTR, .only = "open", .every = 2});
    const HereRun run = RunHere(dir);
    const int64_t opens = shim::Disarm();
    shim::TakeAway(0);
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.error, "");
    EXPECT_TRUE(NewPair(dir));
    EXPECT_GT(opens, 10) << "every open, each twice";
  }
}

// ---------------------------------------------------------------------------
// Names planted beside the pair that look like a run's traces: whatever they
// are (another user's link to a file the run's user alone may read, a
// directory, a FIFO that would block whoever opens it), the run leaves them
// alone, puts its own pair in place and names them in one warning, run
// after run.

// The name a trace of the run of process `pid` on this boot would have.
std::string TraceOf(pid_t pid, const std::string& kind, const std::string& target) {
  std::string prefix = testing_util::TemporaryPrefix(pid);
  prefix.pop_back();
  return prefix + "." + kind + "." + target;
}

pid_t GonePid() {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  return gone;
}

std::string LeftAlone(const std::string& names) {
  return "quarl: warning: BULL.SCR and BULL.BBS: left alone " + names +
         ", which no run that was ended is known to have left\n";
}

TEST(PlantedTraceTest, AnotherUsersLinkAndDirectoryAreLeftAloneAndNamed) {
  NEEDS_ROOT();
  ScratchDir dir;
  LayBoard(dir);
  fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
  const fs::path secret = dir.path().parent_path() / (dir.path().filename().string() + ".secret");
  WriteFile(secret, "root's alone\n");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  const std::string link = ".quarl-1-1-1.old.BULL.SCR", directory = ".quarl-1-1-2.old.BULL.BBS";
  Link(dir / link, secret, kOtherUser);
  fs::create_directory(dir / directory);
  ASSERT_EQ(::lchown((dir / directory).c_str(), kOtherUser, kOtherUser), 0);
  for (int round = 0; round < 2; ++round) {  // and every run after
    const RunResult run = RunQuarl(dir);
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.error, LeftAlone(link + ", " + directory));
    EXPECT_TRUE(NewPair(dir));
    EXPECT_FALSE(fs::is_symlink(dir / "BULL.SCR"));
    EXPECT_EQ(fs::read_symlink(dir / link), secret);
    EXPECT_TRUE(fs::is_directory(dir / directory));
    EXPECT_EQ(ReadFile(secret), "root's alone\n");
    std::vector<std::string> expected = kBoardFiles;
    expected.insert(expected.begin(), {link, directory});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListDir(dir.path()), expected);
  }
  fs::remove(secret);
}

TEST(PlantedTraceTest, AFifoIsNeverOpenedOnAFileSystemWithoutLinks) {
  NEEDS_SHIM();
  ScratchDir dir;
  LayBoard(dir);
  fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
  // One named for a run of another host, one for a run of this one that is gone.
  const std::string foreign = ".quarl-1-1-1.old.BULL.SCR";
  const std::string dead = TraceOf(GonePid(), "old", "BULL.SCR");
  for (const std::string& name : {foreign, dead}) {
    ASSERT_EQ(::mkfifo((dir / name).c_str(), 0666), 0);
    if (::geteuid() == 0) {
      ASSERT_EQ(::lchown((dir / name).c_str(), kOtherUser, kOtherUser), 0);
    }
  }
  shim::TakeAway(shim::kPoorFileSystem);
  ::alarm(60);  // an open that blocks ends the test instead of hanging it
  const HereRun run = RunHere(dir);
  ::alarm(0);
  shim::TakeAway(0);
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_TRUE(NewPair(dir));
  const std::string names = foreign < dead ? foreign + ", " + dead : dead + ", " + foreign;
  EXPECT_EQ(run.error, LeftAlone(names));
  EXPECT_TRUE(fs::is_fifo(dir / foreign));
  EXPECT_TRUE(fs::is_fifo(dir / dead));
}

const std::string kRemoved =
    "quarl: warning: BULL.SCR and BULL.BBS: removed what a run that was ended left beside them\n";

class FailedCommitTest : public testing::TestWithParam<KillCase> {};

// The first replacement fails, and so does the removal of the commit mark
// (a file system that turned read-only): the run reports the old pair, and
// what it leaves leads the next run back, never to its new pair.
TEST_P(FailedCommitTest, ThatCannotTakeItsMarkBackLeavesWhatLeadsBack) {
  NEEDS_SHIM();
  ScratchDir dir;
  LayBoard(dir);
  std::string error;
  const int status =
      RunKilled(dir, GetParam().taken_away, "", 0, nullptr,
                {.fail_at = 1, .error = EIO, .only = "rename", .path = "BULL.SCR", .exact = true},
                {.fail_at = 1, .error = EROFS, .only = "unlink", .path = ".commit."}, &error);
  EXPECT_EQ(status, 255) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_TRUE(OldPair(dir));
  ExpectTheNextRunSettles(dir, kRemoved, false);
}

// The first removal once the pair is in place fails: the run is complete,
// says what it left, and the next run removes it with a warning.
TEST_P(FailedCommitTest, ThatCannotRemoveATraceSaysSoAndTheNextRunRemovesIt) {
  NEEDS_SHIM();
  ScratchDir dir;
  LayBoard(dir);
  std::string error;
  const int status =
      RunKilled(dir, GetParam().taken_away, "", 0, nullptr,
                {.fail_at = 1, .error = EIO, .only = "unlink", .path = ".quarl-"}, {}, &error);
  EXPECT_EQ(status, 0) << error;
  EXPECT_TRUE(NewPair(dir));
  EXPECT_TRUE(error.starts_with("quarl: warning: BULL.SCR and BULL.BBS: in place, but .quarl-"))
      << error;
  EXPECT_TRUE(error.ends_with(" could not be removed; the next run on them removes it\n")) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  ExpectTheNextRunSettles(dir, kRemoved, true);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FailedCommitTest,
                         testing::Values(KillCase{"WithExchange", 0},
                                         KillCase{"WithNeither", shim::kPoorFileSystem}),
                         [](const testing::TestParamInfo<KillCase>& info) {
                           return info.param.name;
                         });

// FAT after a power cut: a run killed between its two replacements, then
// every file of the directory given a new number, as a volume mounted again
// gives them. The traces are known by what they hold, so the next run
// completes the new pair as on any other file system.
TEST(RemountedVolumeTest, AKilledCommitIsCompletedWhateverNumbersTheFilesHave) {
  NEEDS_SHIM();
  ScratchDir dir;
  LayBoard(dir);
  ASSERT_EQ(RunKilled(dir, shim::kPoorFileSystem, "BULL.BBS", 1, KillSelf), 128 + SIGKILL);
  EXPECT_FALSE(Traces(dir).empty());
  for (const std::string& name : ListDir(dir.path())) {
    struct stat before {};
    ASSERT_EQ(::stat((dir / name).c_str(), &before), 0);
    WriteFile(dir / "renumbered", ReadFile(dir / name));  // made while the old one has its number
    fs::rename(dir / "renumbered", dir / name);
    struct stat after {};
    ASSERT_EQ(::stat((dir / name).c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << name;
  }
  ExpectTheNextRunSettles(dir, kCompleted, true);
}

// ---------------------------------------------------------------------------
// The bulletin's directory swapped for a link of the board's user to a
// directory of root's alone, after the look-up found it and before it is
// opened (as a user who owns the board's directory can do, in a loop, while
// root's run goes on): the directory is opened one component at a time,
// none by a link, so the run fails and writes nothing there.

fs::path swap_directory, swap_target;

// Back again once the run has opened a directory by it, before the run
// looks at the next bulletin's name, as a swap in a loop may be.
void SwapBack() {
  fs::remove(swap_directory);
  fs::rename(swap_directory.string() + ".away", swap_directory);
}

void SwapForLink() {
  fs::rename(swap_directory, swap_directory.string() + ".away");
  fs::create_symlink(swap_target, swap_directory);
  ::lchown(swap_directory.c_str(), kBoardUser, kBoardUser);
  shim::Before("openat", ".", 1, SwapBack);
}

TEST(SwappedDirectoryTest, IsNotEnteredByALinkPutThereAfterTheLookUp) {
  NEEDS_SHIM();
  NEEDS_ROOT();
  ScratchDir dir;
  testing_util::LaySampleBoard(dir.path());
  fs::create_directory(dir / "B");
  WriteFile(dir / "B" / "BULL.SCR", kOldColour);
  WriteFile(dir / "B" / "BULL.BBS", kOldPlain);
  ASSERT_EQ(::chown(dir.path().c_str(), kBoardUser, kBoardUser), 0);
  const fs::path roots = dir.path().parent_path() / (dir.path().filename().string() + ".root");
  fs::create_directory(roots);
  fs::permissions(roots, fs::perms::owner_all);
  WriteFile(roots / "BULL.SCR", "root's\n");
  WriteFile(roots / "BULL.BBS", "root's\n");
  swap_directory = fs::path(Canonical(dir)) / "B";
  swap_target = roots;
  // When the run opens the colour bulletin to see that it may write it (its
  // second open by that name, after the look-up's), just before it opens the
  // directory.
  static std::string probed;  // the shim keeps the pointer
  probed = (swap_directory / "BULL.SCR").string();
  shim::Before("open", probed.c_str(), 2, SwapForLink);
  const HereRun run = RunHere(dir, "ACTIVITY.LOG B/BULL");
  shim::Disarm();
  EXPECT_EQ(run.status, 75) << run.error;
  EXPECT_EQ(run.error, "quarl: B/BULL.SCR: replaced while it was being opened (error 75)\n");
  EXPECT_EQ(ListDir(roots), (std::vector<std::string>{"BULL.BBS", "BULL.SCR"}));
  EXPECT_EQ(ReadFile(roots / "BULL.SCR"), "root's\n");
  EXPECT_EQ(ReadFile(roots / "BULL.BBS"), "root's\n");
  fs::remove_all(roots);
}

}  // namespace
}  // namespace quarl
