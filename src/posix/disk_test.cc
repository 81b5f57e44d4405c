/*
 * Tries the disk on real files: the fixtures derived from ScratchDirTest fill a scratch directory,
 * open names in it through Channels or straight through the FileSystem of posix::TheSystem(), and
 * judge by error number, by the bytes read back and by the names left in the directory. Channels
 * closed with true put their outputs in place, closed with false they drop them, and the tests of
 * replacement compare the directory after each. The tests of reading ahead also watch the threads
 * of the process. The current directory, and in one test the umask, belong to the whole process
 * and are put back afterwards, so these tests must not run side by side in one process.
 */
#include "disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "channels.h"
#include "error.h"
#include "line_reader.h"
#include "line_reader_test_util.h"
#include "names.h"
#include "posix/processors_linux.h"
#include "posix/seam.h"
#include "posix/the_system.h"
#include "test_util.h"

namespace quarl {
namespace {

using namespace std::string_literals;

using testing_util::ErrorOf;
using testing_util::LinesByThePlainRules;

// ---------------------------------------------------------------------------
// Names and opens on the real disk, in a scratch directory that is also the
// current directory while a test runs.

class ScratchDirTest : public testing::Test {
 protected:
  // The old current directory has to be noted before the change, since TearDown needs it to go
  // back. Relative names in the tests then resolve inside the scratch directory.
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(scratch_.path());
  }
  // Runs before the members are destroyed, so the process has already left the scratch directory
  // when scratch_ goes.
  void TearDown() override { std::filesystem::current_path(previous_); }

  std::string Abs(const std::string& name) const { return dir_ + "/" + name; }
  // The mode is set after the bytes are written: a file meant to be 0444 can still be filled, and
  // the umask has no say in the final permissions.
  void Write(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    testing_util::WriteFile(Abs(name), bytes);
    ::chmod(Abs(name).c_str(), mode);
  }
  void MakeDir(const std::string& name) const { std::filesystem::create_directory(Abs(name)); }
  // The target is stored as it stands and need not exist; a relative one counts from the directory
  // that holds the link. A failed assertion here ends only this helper, not the test that called
  // it.
  void Link(const std::string& name, const std::string& target) const {
    ASSERT_EQ(::symlink(target.c_str(), Abs(name).c_str()), 0);
  }
  std::string Read(const std::string& name) const { return testing_util::ReadFile(Abs(name)); }
  // Follows links, so a linked bulletin shows its target's mode. The zeroed struct makes a missing
  // file give 0 instead of stray bits.
  mode_t Mode(const std::string& name) const {
    struct stat st {};
    ::stat(Abs(name).c_str(), &st);
    // Drops the file type and keeps the permission bits: 0100640 for a plain file becomes 0640.
    return st.st_mode & 07777;
  }
  // Every entry of a directory of the scratch directory, sorted.
  std::vector<std::string> List(const std::string& sub = "") const {
    return testing_util::ListDir(sub.empty() ? dir_ : Abs(sub));
  }

  testing_util::ScratchDir scratch_;
  // Built from scratch_, which must therefore stay declared above it: members are initialised in
  // the order of their declaration.
  std::string dir_ = scratch_.path().string();
  std::filesystem::path previous_;
};

// One row of the table of opens. `what` becomes part of the test's name, so it must be unique in
// the table and hold only letters, digits and underscores.
struct OpenCase {
  const char* what;
  std::string name;
  bool output;
  int error;                  // of the open, 0 when it succeeds
  std::string contents = {};  // for an input that opens: its first line
};

// Found by GoogleTest through the namespace of the type; without it a failing case would be shown
// as the raw bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.what; }

// Fills the directory with names that differ only in case, links of several kinds and directories
// with odd names. The set needs a file system that tells case apart: otherwise ABc, aBC and abc
// would be one file.
class OpenTest : public ScratchDirTest, public testing::WithParamInterface<OpenCase> {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    Write("activity.log", "lower\r\n");
    Write("DATA", "data\r\n");
    Write("ABc", "ABc\r\n");  // no exact ABC: the first in byte order of these three
    Write("aBC", "aBC\r\n");
    Write("abc", "abc\r\n");
    Write("EXACT", "EXACT\r\n");
    Write("exact", "exact\r\n");
    MakeDir("Sub");
    Write("Sub/Inner.Txt", "inner\r\n");
    MakeDir("DIR");
    Write("READONLY.SCR", "old\r\n", 0444);
    // A link to a missing file: an input finds nothing, while an output is to make "nowhere", the
    // name the link points to.
    Link("DANGLING", "nowhere");
    // Each step of the walk meets the same link again, so it ends only when the count of links
    // passes kMaxHops, which gives ELOOP.
    Link("LOOP", "LOOP");
    Link("FULL.SCR", "/dev/full");
    Link("TOLOG", "activity.log");
    MakeDir("bbs+files");
    Write("bbs+files/ACTIVITY.LOG", "in plus\r\n");
    MakeDir("odd;dir=[1],\"x\"");
    Write("odd;dir=[1],\"x\"/LOG", "odd\r\n");
  }
};

// Opens the name as an output on channel 2 or an input on channel 1 and compares the error number,
// 0 standing for success. The first line is then read to show which of several similar names was
// opened.
TEST_P(OpenTest, ChecksTheName) {
  const OpenCase& c = GetParam();
  std::string name = c.name;
  if (name.starts_with("@ROOT@")) {
    std::string up;
    // One "../" for each directory between the root and here: in /tmp/ab the prefix becomes
    // "../../", so "@ROOT@../X" turns into "../../../X", one step too many. The canonical path is
    // counted because getcwd also gives a path without links.
    for (const auto& part : std::filesystem::canonical(dir_).relative_path()) {
      if (!part.empty()) up += "../";
    }
    name.replace(0, 6, up);
  }
  Channels channels(posix::TheSystem().Disk());
  int error = ErrorOf([&] {
    if (c.output) {
      channels.OpenForOutput(name, 2);
    } else {
      channels.OpenForInput(name, 1);
    }
  });
  EXPECT_EQ(error, c.error);
  // An input without expected contents, such as the null device, is only opened and closed.
  if (error == 0 && !c.output && !c.contents.empty()) {
    EXPECT_EQ(channels.Reader(1).ReadLine(), c.contents);
  }
  // Closed as a failed run, so an output that opened is not put in place.
  channels.CloseAllChannels(false);
}

// Longer than the 255 bytes a single name may have on the usual Linux file systems, yet far
// shorter than PATH_MAX: the check of the whole name's length lets it pass, and the one part must
// be refused.
const std::string kLongComponent(300, 'L');

INSTANTIATE_TEST_SUITE_P(
    Table, OpenTest,
    testing::Values(
        OpenCase{"Empty", "", false, err::kBadFileName},
        OpenCase{"OnlyBlanks", "   ", false, err::kBadFileName},
        OpenCase{"EmptyForOutput", "", true, err::kBadFileName},
        OpenCase{"Missing", "NOSUCH.LOG", false, err::kFileNotFound},
        OpenCase{"MissingDirectory", "NODIR/X.LOG", false, err::kPathNotFound},
        OpenCase{"MissingDirectoryForOutput", "NODIR/X.SCR", true, err::kPathNotFound},
        OpenCase{"FileAsDirectory", "DATA/X", false, err::kPathNotFound},
        OpenCase{"DirectoryForInput", "DIR", false, err::kPathFileAccess},
        OpenCase{"DirectoryForOutput", "DIR", true, err::kPathFileAccess},
        OpenCase{"DirectoryFoundIgnoringCase", "dir", true, err::kPathFileAccess},
        OpenCase{"CurrentDirectory", ".", false, err::kPathFileAccess},
        OpenCase{"ReadOnlyBulletin", "READONLY.SCR", true, err::kPathFileAccess},
        OpenCase{"ReadOnlyFileCanBeRead", "READONLY.SCR", false, 0, "old"},
        OpenCase{"DriveLetter", "C:ACTIVITY.LOG", false, err::kDeviceUnavailable},
        OpenCase{"LowerDriveLetter", "d:\\X.SCR", true, err::kDeviceUnavailable},
        OpenCase{"Pipe", "PIPE:", false, err::kDeviceUnavailable},
        OpenCase{"PipeAnyCase", "pipe:X", true, err::kDeviceUnavailable},
        OpenCase{"Printer", "LPT1:", true, err::kDeviceUnavailable},  // no /dev/lp0 here
        OpenCase{"Star", "*.LOG", false, err::kBadFileNameForm},
        OpenCase{"Question", "ACTIVITY.LO?", false, err::kBadFileNameForm},
        OpenCase{"Quote", "A\"B", false, err::kBadFileNameForm},
        OpenCase{"Plus", "A+B", true, err::kBadFileNameForm},
        OpenCase{"Comma", "A,B", true, err::kBadFileNameForm},
        OpenCase{"Semicolon", "A;B", true, err::kBadFileNameForm},
        OpenCase{"Less", "A<B", true, err::kBadFileNameForm},
        OpenCase{"Equals", "A=B", true, err::kBadFileNameForm},
        OpenCase{"Greater", "A>B", true, err::kBadFileNameForm},
        OpenCase{"Brackets", "[A]", true, err::kBadFileNameForm},
        OpenCase{"Bar", "A|B", true, err::kBadFileNameForm},
        OpenCase{"ColonNotADrive", "1:X", true, err::kBadFileNameForm},
        OpenCase{"ColonLater", "DIR/C:X", true, err::kBadFileNameForm},
        OpenCase{"Tab", "A\tB", false, err::kBadFileNameForm},
        OpenCase{"StarBeforeMissingDirectory", "NODIR/*", false, err::kBadFileNameForm},
        // A directory is taken as the system has it; the DOS rules hold for
        // the file's own name.
        OpenCase{"PlusInADirectory", "bbs+files/ACTIVITY.LOG", false, 0, "in plus"},
        OpenCase{"PlusInADirectoryFoundIgnoringCase", "BBS+FILES/activity.log", false, 0,
                 "in plus"},
        OpenCase{"PlusInADirectoryForOutput", "BBS+FILES/BULL.SCR", true, 0},
        OpenCase{"OtherForbiddenBytesInADirectory", "ODD;DIR=[1],\"X\"/LOG", false, 0, "odd"},
        OpenCase{"PlusInTheFileItself", "bbs+files/ACTIVITY+.LOG", false, err::kBadFileNameForm},
        OpenCase{"PlusInTheFileItselfForOutput", "bbs+files/BULL+1.SCR", true,
                 err::kBadFileNameForm},
        OpenCase{"PlusInAMissingDirectory", "NO+DIR/X.LOG", false, err::kPathNotFound},
        OpenCase{"PlusInAMissingDirectoryForOutput", "NO+DIR/X.SCR", true, err::kPathNotFound},
        OpenCase{"SuffixOnly", ".SCR", true, err::kBadFileNameForm},
        OpenCase{"SuffixOnlyInDirectory", "DIR\\.BBS", true, err::kBadFileNameForm},
        OpenCase{"Parent", "..", false, err::kBadFileNameForm},
        OpenCase{"ParentLast", "DIR/..", false, err::kBadFileNameForm},
        OpenCase{"Dots", "...", false, err::kBadFileNameForm},
        OpenCase{"AboveTheRoot", "/../X", false, err::kBadFileNameForm},
        // @ROOT@: as many ".." as the scratch directory lies below the root.
        OpenCase{"AboveTheRootFromHere", "@ROOT@../X", false, err::kBadFileNameForm},
        OpenCase{"UpToTheRootFromHere", "@ROOT@QUARL-NO-SUCH-FILE", false, err::kFileNotFound},
        OpenCase{"ParentInside", "DIR/../activity.log", false, 0, "lower"},
        OpenCase{"TooLong", std::string(PATH_MAX, 'A'), false, err::kBadFileNameForm},
        OpenCase{"ComponentTooLong", kLongComponent, true, err::kBadFileNameForm},
        OpenCase{"LinkLoop", "LOOP", false, err::kBadFileNameForm},
        OpenCase{"DanglingLinkForInput", "DANGLING", false, err::kFileNotFound},
        OpenCase{"UpperCaseFindsLowerCase", "ACTIVITY.LOG", false, 0, "lower"},
        OpenCase{"TrailingBlank", "ACTIVITY.LOG ", false, 0, "lower"},
        OpenCase{"TrailingBlanks", "activity.log   ", false, 0, "lower"},
        OpenCase{"LeadingBlankKept", " activity.log", false, err::kFileNotFound},
        OpenCase{"FirstInByteOrder", "ABC", false, 0, "ABc"},
        OpenCase{"ExactFirst", "EXACT", false, 0, "EXACT"},
        OpenCase{"ExactFirstLower", "exact", false, 0, "exact"},
        OpenCase{"EachComponentIgnoringCase", "SUB/INNER.TXT", false, 0, "inner"},
        OpenCase{"Backslash", "SUB\\INNER.TXT", false, 0, "inner"},
        OpenCase{"Absolute", "/DEV/NULL", false, 0},
        OpenCase{"ThroughALink", "TOLOG", false, 0, "lower"},
        OpenCase{"NewFile", "NEW.SCR", true, 0},
        OpenCase{"DanglingLinkForOutput", "DANGLING", true, 0},
        OpenCase{"LinkToDevice", "FULL.SCR", true, 0}, OpenCase{"Screen", "scrn:", true, 0},
        OpenCase{"ScreenWithMore", "CONS:ANYTHING", true, 0}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.what); });

// The serial ports and printers of DOS are the units of this machine.
TEST(PosixNamesTest, DevicesAreTheUnitsOfThisMachine) {
  // DOS counts units from one and the system from zero, so UnitPath takes one off: COM1: is ttyS0
  // and LPT3: is lp2.
  EXPECT_EQ(posix::UnitPath(*DeviceNamed("COM1:")), "/dev/ttyS0");
  EXPECT_EQ(posix::UnitPath(*DeviceNamed("com2:")), "/dev/ttyS1");
  EXPECT_EQ(posix::UnitPath(*DeviceNamed("LPT3:")), "/dev/lp2");
  // A device that is neither a serial port nor a printer has no path, and the answer is empty.
  EXPECT_EQ(posix::UnitPath(*DeviceNamed("PIPE:")), "");
}

// The directory part is never empty here: "/" stands for the root and "." for a name without a
// slash. Resolve hands it to realpath, which would fail on an empty string.
TEST(PosixNamesTest, APathIsItsDirectoryAndItsLastPart) {
  EXPECT_EQ(posix::DirectoryOf("/a/b"), "/a");
  EXPECT_EQ(posix::DirectoryOf("/b"), "/");
  EXPECT_EQ(posix::DirectoryOf("b"), ".");
  EXPECT_EQ(posix::BaseOf("/a/b"), "b");
  EXPECT_EQ(posix::BaseOf("b"), "b");
}

// A plain file is read ahead by a helper; what the reader gets must be the
// file, line for line.
TEST_F(ScratchDirTest, AFileReadAheadGivesItsLines) {
  std::string log;
  for (int n = 0; log.size() < 40 * LineReader::kBlockSize; ++n) {
    log += std::string(n % 211, static_cast<char>('a' + n % 26));
    log += n % 6 == 0 ? " [20]\r\n" : n % 29 == 0 ? "\n\r\n" : "\r\n";
  }
  Write("BIG.LOG", log);
  // The expected lines come from a separate, simple reading of the same bytes, so a mistake in the
  // fast reader cannot hide in both.
  const std::vector<std::string> expected = LinesByThePlainRules(log, false);
  FileSystem& disk = posix::TheSystem().Disk();
  std::unique_ptr<ByteSource> source = disk.OpenInput(disk.Locate("BIG.LOG", false));
  LineReader reader(*source);
  // Lets the reader pass over lines without a '['. Those are only counted, not compared; every
  // sixth line made above has one and should be read.
  reader.set_interest({.watch = '['});
  size_t next = 0;
  while (!reader.AtEnd()) {
    // The count of lines passed over keeps `next` in step with `expected`; a wrong count shows at
    // the next line read or in the total at the end.
    next += static_cast<size_t>(reader.SkipPlainLines());
    // Skipping may use up the rest of the file, so the end has to be asked for again before a line
    // is read.
    if (reader.AtEnd()) break;
    ASSERT_LT(next, expected.size());
    ASSERT_EQ(reader.ReadLine(), expected[next]) << "line " << next;
    ++next;
  }
  EXPECT_EQ(next, expected.size());
}

// Drops the source with most of its 20 blocks unread, fifty times over. The helper may be at a
// different point of its work each time, and a source that could not stop it would hang or crash
// here.
TEST_F(ScratchDirTest, AFileLeftBeforeItsEndStopsItsHelper) {
  Write("BIG.LOG", std::string(20 * LineReader::kBlockSize, 'x') + "\r\n");
  FileSystem& disk = posix::TheSystem().Disk();
  for (int i = 0; i < 50; ++i) {
    std::unique_ptr<ByteSource> source = disk.OpenInput(disk.Locate("BIG.LOG", false));
    LineReader reader(*source);
    ASSERT_FALSE(reader.AtEnd());  // takes the first block, which starts the helper
  }
}

// The threads of this process, by their system numbers.
std::set<std::string> Threads() {
  std::set<std::string> threads;
  // Linux keeps one directory per thread here, named by the thread's number.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    threads.insert(entry.path().filename().string());
  }
  return threads;
}

// Those of `now` that were not among `before`.
std::set<std::string> Added(const std::set<std::string>& before, const std::set<std::string>& now) {
  std::set<std::string> added;
  // set_difference needs both ranges sorted by the same order, which the two sets give. The
  // numbers are compared as text, which does no harm as long as both sides do so.
  std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                      std::inserter(added, added.end()));
  return added;
}

// A file is read ahead by a helper thread only once a whole block has come,
// where the run may use more than one processor, and the helper ends with the
// file's end.
struct HelperCase {
  const char* name;
  size_t size;
  size_t helpers;  // running after the first block
};

void PrintTo(const HelperCase& c, std::ostream* os) { *os << c.name; }

class HelperTest : public ScratchDirTest, public testing::WithParamInterface<HelperCase> {};

TEST_P(HelperTest, StartsWithAWholeBlockAndEndsAtTheEnd) {
  const HelperCase& c = GetParam();
  Write("A.LOG", std::string(c.size, 'x'));
  FileSystem& disk = posix::TheSystem().Disk();
  std::unique_ptr<ByteSource> source = disk.OpenInput(disk.Locate("A.LOG", false));
  // Taken after the open and before the first block, so that what is added is what the first
  // NextBlock started.
  const std::set<std::string> before = Threads();
  size_t total = source->NextBlock().size;
  const std::set<std::string> helpers = Added(before, Threads());
  EXPECT_EQ(helpers.size(), posix::UsableProcessors() > 1 ? c.helpers : 0);
  // A block of size 0 marks the end, and it is counted by nobody: the total must be the file's
  // size exactly.
  for (size_t n; (n = source->NextBlock().size) != 0;) total += n;
  EXPECT_EQ(total, c.size);
  // The helper is joined by then; under an emulator its thread may take a
  // moment longer to leave the system's list.
  auto helpers_gone = [&] {
    // Asks for the very threads seen before, not for a smaller number of threads, so another
    // thread that starts or ends meanwhile does not disturb the answer.
    const std::set<std::string> now = Threads();
    return std::ranges::none_of(helpers, [&](const std::string& t) { return now.contains(t); });
  };
  // Waits at most 1000 times 10 ms, ten seconds, and goes on as soon as the threads are gone.
  for (int i = 0; i < 1000 && !helpers_gone(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(helpers_gone());
}

// The middle rows sit on both sides of the limit: one byte less than a block starts no helper, a
// full block does, even though nothing follows it. The last row ends in a short block of 5 bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, HelperTest,
    testing::Values(HelperCase{"ShortFile", 1000, 0},
                    HelperCase{"LessThanABlock", LineReader::kBlockSize - 1, 0},
                    HelperCase{"OneBlock", LineReader::kBlockSize, 1},
                    HelperCase{"ManyBlocks", 20 * LineReader::kBlockSize + 5, 1}),
    [](const testing::TestParamInfo<HelperCase>& info) { return std::string(info.param.name); });

#if QUARL_LINUX
// On one processor the reader reads every block itself.
TEST_F(ScratchDirTest, OnOneProcessorNoHelperReadsAhead) {
  const std::string bytes = std::string(20 * LineReader::kBlockSize + 5, 'x');
  Write("A.LOG", bytes);
  std::string read;
  // Written by the thread below, like `read`, and looked at only after the join, so neither needs
  // a lock.
  size_t helpers = 0;
  // The processors are this thread's own: they are set on a thread of the test's.
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    // The processor the thread is running on is one it may use, which need not be true of
    // processor 0; that one is taken only when the system does not tell.
    CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
    // Process number 0 means the calling thread alone, so the other tests keep their processors. A
    // thread started from here inherits the setting. A failed assertion leaves only the lambda;
    // the comparison of the bytes after the join then fails as well.
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    ASSERT_EQ(posix::UsableProcessors(), 1);
    FileSystem& disk = posix::TheSystem().Disk();
    std::unique_ptr<ByteSource> source = disk.OpenInput(disk.Locate("A.LOG", false));
    const std::set<std::string> before = Threads();
    for (SourceBlock block; (block = source->NextBlock()).size != 0;) {
      read.append(block.data, block.size);
      // Looked at after every block and the largest number kept, so a helper that started late or
      // ended early would still be noticed.
      helpers = std::max(helpers, Added(before, Threads()).size());
    }
  }).join();
  EXPECT_EQ(helpers, 0);
  // Compared as a plain truth value, so that a failure does not print twenty blocks of text.
  EXPECT_TRUE(read == bytes);
}
#endif

// The blocks come in the file's order, whoever read them; each ends in a
// zero byte and stays as it was until the second call after it; after the
// end the source reads no more, even when the file grows. The reader here
// dawdles over its first blocks, so that the helper has filled all it may
// when the block held is looked at again.
TEST_F(ScratchDirTest, BlocksReadAheadStayWhileHeld) {
  std::string bytes(40 * LineReader::kBlockSize + 123, ' ');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // As 131 is 5 * 26 + 1, the letters run A to Z and round again, and i / 977 moves them on by
    // one more every 977 bytes: byte 977 is 'Q' where the plain run would give 'P'. Without that
    // shift the text would repeat every 26 bytes, and a block from the wrong place could pass.
    bytes[i] = static_cast<char>('A' + (i * 131 + i / 977) % 26);
  }
  Write("BIG.LOG", bytes);
  FileSystem& disk = posix::TheSystem().Disk();
  std::unique_ptr<ByteSource> source = disk.OpenInput(disk.Locate("BIG.LOG", false));
  // The block before the current one, with its place in the file in held_at. Its bytes are not
  // copied: the test looks at the source's own memory again after one more call.
  SourceBlock held{nullptr, 0};
  size_t held_at = 0, at = 0;
  for (;;) {
    const SourceBlock block = source->NextBlock();
    // Slows only the first 16 blocks; the rest are taken at full speed, which tries the case of a
    // reader that catches up with the helper.
    if (at < 16 * LineReader::kBlockSize) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (held.data != nullptr) {
      ASSERT_EQ(std::string_view(held.data, held.size), bytes.substr(held_at, held.size))
          << held_at;
    }
    // Comes after the check of the held block, so the last block is also looked at once more after
    // the call that reports the end.
    if (block.size == 0) break;
    ASSERT_EQ(std::string_view(block.data, block.size), bytes.substr(at, block.size)) << at;
    // This byte lies just past the block's size and is not part of the file.
    ASSERT_EQ(block.data[block.size], '\0');
    held = block;
    held_at = at;
    at += block.size;
  }
  EXPECT_EQ(at, bytes.size());
  // The file is now longer than what was read, but the source has already reported its end and
  // must keep to it.
  Write("BIG.LOG", bytes + "more");
  EXPECT_EQ(source->NextBlock().size, 0u);
}

TEST_F(ScratchDirTest, NewBulletinGetsItsNameAsGiven) {
  Write("bull.bbs", "old plain\r\n");
  Channels channels(posix::TheSystem().Disk());
  channels.OpenForOutput("NEW.SCR", 2);
  channels.OpenForOutput("BULL.BBS", 3);  // the existing lower-case file
  channels.WriteBytes(2, "colour");
  channels.WriteBytes(3, "plain");
  EXPECT_EQ(channels.CloseAllChannels(true), 0);
  EXPECT_EQ(List(), (std::vector<std::string>{"NEW.SCR", "bull.bbs"}));
  EXPECT_EQ(Read("NEW.SCR"), "colour");
  EXPECT_EQ(Read("bull.bbs"), "plain");
}

TEST_F(ScratchDirTest, TrailingBlankWritesTheSameFile) {
  Write("B.SCR", "old\r\n");
  Channels channels(posix::TheSystem().Disk());
  channels.OpenForOutput("B.SCR ", 2);
  channels.WriteBytes(2, "new");
  EXPECT_EQ(channels.CloseAllChannels(true), 0);
  // A second file whose name ends in a blank would show here.
  EXPECT_EQ(List(), (std::vector<std::string>{"B.SCR"}));
  EXPECT_EQ(Read("B.SCR"), "new");
}

// The device can be opened, but each write to it fails for want of space. The error must come from
// WriteBytes itself, not wait for the close as it could with buffered output.
TEST_F(ScratchDirTest, BulletinLinkedToAFullDeviceFailsAtTheFirstWrite) {
  Link("B.SCR", "/dev/full");
  Channels channels(posix::TheSystem().Disk());
  channels.OpenForOutput("B.SCR", 2);
  EXPECT_EQ(ErrorOf([&] { channels.WriteBytes(2, "x"); }), err::kDiskFull);
  // The failure closed the channel.
  EXPECT_EQ(ErrorOf([&] { channels.WriteBytes(2, "x"); }), err::kBadFileName);
  EXPECT_EQ(channels.CloseAllChannels(false), 0);
  // Nothing was made beside the link, as a device is written in place and needs no temporary.
  EXPECT_EQ(List(), (std::vector<std::string>{"B.SCR"}));
}

TEST_F(ScratchDirTest, DeviceIsWrittenAtOnce) {
  // A pipe written in place: each write is there before WriteBytes returns.
  ASSERT_EQ(::mkfifo(Abs("FIFO.SCR").c_str(), 0644), 0);
  // The reading end is opened first and without waiting: a plain open would block until a writer
  // came, and there is none yet. It also makes a read from an empty pipe return an error instead
  // of hanging the test.
  int reader = ::open(Abs("FIFO.SCR").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Channels channels(posix::TheSystem().Disk());
  channels.OpenForOutput("FIFO.SCR", 2);
  channels.WriteBytes(2, "AB");
  char bytes[8];
  EXPECT_EQ(::read(reader, bytes, sizeof bytes), 2);
  PrintTarget& target = channels.Target(2);
  target.Put("C");
  target.EndLine();
  // The letter and the line end are both there once EndLine has returned, three bytes in all.
  EXPECT_EQ(::read(reader, bytes, sizeof bytes), 3);
  EXPECT_EQ(std::string(bytes, 3), "C\r\n");
  EXPECT_EQ(channels.CloseAllChannels(true), 0);
  ::close(reader);
  EXPECT_EQ(List(), (std::vector<std::string>{"FIFO.SCR"}));
}

// ---------------------------------------------------------------------------
// Channels: numbers, modes and the same file twice

struct TwiceCase {
  // One pair of opens: `error` is what the second must give, while the first has to succeed.
  const char* what;
  std::string first;  // opened for input on channel 1, or for output when it starts with '>'
  std::string second;
  bool second_output;
  int error;
};

void PrintTo(const TwiceCase& c, std::ostream* os) { *os << c.what; }

class SameFileTest : public ScratchDirTest, public testing::WithParamInterface<TwiceCase> {};

TEST_P(SameFileTest, OnlyTwoReadersMayShareAFile) {
  const TwiceCase& c = GetParam();
  Write("activity.log", "log\r\n");
  Write("B.SCR", "old\r\n", 0444);
  Link("LINK.SCR", "activity.log");
  // Points to a file that does not exist yet, so that it and NEW.SCR can be compared only by the
  // name the file will have.
  Link("DANGLING.SCR", "NEW.SCR");
  Channels channels(posix::TheSystem().Disk());
  // The '>' is only the table's mark for an output and is cut off. This open stands outside
  // ErrorOf, so a failure here fails the test instead of passing for the expected error.
  if (c.first.starts_with('>')) {
    channels.OpenForOutput(c.first.substr(1), 1);
  } else {
    channels.OpenForInput(c.first, 1);
  }
  EXPECT_EQ(ErrorOf([&] {
              if (c.second_output) {
                channels.OpenForOutput(c.second, 4);
              } else {
                channels.OpenForInput(c.second, 4);
              }
            }),
            c.error);
  channels.CloseAllChannels(false);
}

// An existing file is known by what stat tells of it, so case, links and paths make no difference.
// One not there yet is known by its directory and future name: DANGLING.SCR leads to the same name
// as NEW.SCR and is refused, but new.scr is another name and opens. Devices may be shared even by
// two outputs.
INSTANTIATE_TEST_SUITE_P(
    Table, SameFileTest,
    testing::Values(
        TwiceCase{"LogIsBulletin", "activity.log", "activity.log", true, err::kFileAlreadyOpen},
        TwiceCase{"OtherCase", "activity.log", "ACTIVITY.LOG", true, err::kFileAlreadyOpen},
        TwiceCase{"TrailingBlank", "ACTIVITY.LOG ", "activity.log", true, err::kFileAlreadyOpen},
        TwiceCase{"ThroughALink", "ACTIVITY.LOG", "LINK.SCR", true, err::kFileAlreadyOpen},
        TwiceCase{"ThroughAPath", "activity.log", "./ACTIVITY.LOG", true, err::kFileAlreadyOpen},
        // Same file before the read-only bulletin.
        TwiceCase{"ReadOnlyBulletinIsTheLog", "B.SCR", "B.SCR", true, err::kFileAlreadyOpen},
        TwiceCase{"ReadOnlyBulletinAlone", "activity.log", "B.SCR", true, err::kPathFileAccess},
        TwiceCase{"BulletinThenLog", ">activity.log", "ACTIVITY.LOG", false, err::kFileAlreadyOpen},
        TwiceCase{"TwoReaders", "activity.log", "ACTIVITY.LOG", false, 0},
        TwiceCase{"NewFileTwice", ">NEW.SCR", "NEW.SCR", true, err::kFileAlreadyOpen},
        TwiceCase{"NewFileThroughALink", ">NEW.SCR", "DANGLING.SCR", true, err::kFileAlreadyOpen},
        TwiceCase{"NewFilesOfOtherCase", ">NEW.SCR", "new.scr", true, 0},
        TwiceCase{"DeviceTwice", ">/dev/null", "/DEV/NULL", true, 0},
        TwiceCase{"ScreenTwice", ">SCRN:", "cons:", true, 0}),
    [](const testing::TestParamInfo<TwiceCase>& info) { return std::string(info.param.what); });

// One name is relative, in capitals and ends in a blank, the other is a full path; the two texts
// have little in common, so only the identity of the file can tell that they are one.
TEST_F(ScratchDirTest, SameFileThroughAnAbsoluteName) {
  Write("activity.log", "log\r\n");
  Channels channels(posix::TheSystem().Disk());
  channels.OpenForInput("ACTIVITY.LOG ", 1);
  EXPECT_EQ(ErrorOf([&] { channels.OpenForOutput(Abs("activity.log"), 2); }),
            err::kFileAlreadyOpen);
}

// A run beside this one may replace a bulletin after this run has found it.
// The number of the file it found must not pass to the next file made (the
// other bulletin, put in place by that run): the two would seem one file.
// The disk here gives a freed number to the next new file at once.
TEST_F(ScratchDirTest, ABulletinReplacedAfterItsLookUpIsNotTakenForTheOther) {
  Write("B.SCR", "old colour\r\n");
  Channels channels(posix::TheSystem().Disk());
  // The look-up's handle on the old file must live on after this call. It keeps the file's number
  // in use although its name is about to go.
  channels.OpenForOutput("B.SCR", 2);
  // The other run's new bulletin has gone in place of the one found, and
  // the old file is gone.
  Write("NEW.SCR", "another run's\r\n");
  // Takes the old file's last name. Were no handle open on it, its number would be free at this
  // point.
  std::filesystem::rename(Abs("NEW.SCR"), Abs("B.SCR"));
  Write("B.BBS", "another run's\r\n");
  // Say the old B.SCR had number 100. Freed, it could go to B.BBS, whose identity would then equal
  // the one noted for channel 2, and this open would fail with kFileAlreadyOpen.
  EXPECT_EQ(ErrorOf([&] { channels.OpenForOutput("B.BBS", 3); }), 0);
}

// ---------------------------------------------------------------------------
// Replacement: the bulletins are replaced whole, or not at all

class ReplacementTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    // The two modes differ from each other and from the usual 0644 of a new file, so a test can
    // tell kept permissions from default or swapped ones.
    Write("B.SCR", "old colour\r\n", 0640);
    Write("B.BBS", "old plain\r\n", 0604);
    // Taken once both bulletins exist; a later listing equal to this one means that nothing was
    // added and nothing lost.
    before_ = List();
  }
  // Leaves both channels open, so that each test decides how the run ends. The text goes in by
  // both ways, WriteBytes and the print target, and has to come out in the order written.
  void OpenAndWrite(Channels& channels) {
    channels.OpenForOutput("B.SCR", 2);
    channels.OpenForOutput("B.BBS", 3);
    channels.WriteBytes(2, "\x1b[2J");
    channels.Target(2).Put("colour");
    channels.Target(2).EndLine();
    channels.WriteBytes(3, "plain\r\n\x1a");
    // While the run goes on, callers still read the old bulletins.
    EXPECT_EQ(Read("B.SCR"), "old colour\r\n");
    EXPECT_EQ(Read("B.BBS"), "old plain\r\n");
  }
  std::vector<std::string> before_;
};

TEST_F(ReplacementTest, FailedRunLeavesTheOldBulletins) {
  Channels channels(posix::TheSystem().Disk());
  OpenAndWrite(channels);
  // One temporary for each open bulletin, which also shows that there was something for the close
  // to remove.
  EXPECT_EQ(testing_util::TemporariesIn(Abs(".")), 2u);
  EXPECT_EQ(channels.CloseAllChannels(false), 0);
  EXPECT_EQ(Read("B.SCR"), "old colour\r\n");
  EXPECT_EQ(Read("B.BBS"), "old plain\r\n");
  EXPECT_EQ(List(), before_);
}

TEST_F(ReplacementTest, CompleteRunReplacesThemKeepingTheirPermissions) {
  Channels channels(posix::TheSystem().Disk());
  OpenAndWrite(channels);
  EXPECT_EQ(channels.CloseAllChannels(true), 0);
  EXPECT_EQ(Read("B.SCR"), "\x1b[2Jcolour\r\n");
  EXPECT_EQ(Read("B.BBS"), "plain\r\n\x1a");
  EXPECT_EQ(Mode("B.SCR"), 0640u);
  EXPECT_EQ(Mode("B.BBS"), 0604u);
  EXPECT_EQ(List(), before_);
}

// Opening for output and completing the run is enough to replace a bulletin: with no bytes written
// the new one is empty, and the old text does not stay.
TEST_F(ReplacementTest, NothingWrittenLeavesThemEmpty) {
  Channels channels(posix::TheSystem().Disk());
  channels.OpenForOutput("B.SCR", 2);
  channels.OpenForOutput("B.BBS", 3);
  EXPECT_EQ(channels.CloseAllChannels(true), 0);
  EXPECT_EQ(Read("B.SCR"), "");
  EXPECT_EQ(Read("B.BBS"), "");
  EXPECT_EQ(List(), before_);
}

TEST_F(ReplacementTest, FailedRunCreatesNoNewBulletin) {
  Channels channels(posix::TheSystem().Disk());
  channels.OpenForOutput("NEW.SCR", 2);
  channels.WriteBytes(2, "colour");
  EXPECT_EQ(channels.CloseAllChannels(false), 0);
  EXPECT_EQ(List(), before_);
}

TEST_F(ReplacementTest, NewBulletinGetsTheModeOfANewFile) {
  // The mask is set so that the result does not hang on the caller's: 0666 without the bits of 022
  // is 0644. It is put back only after the close, so it holds however late the file gets its mode.
  mode_t mask = ::umask(022);
  Channels channels(posix::TheSystem().Disk());
  channels.OpenForOutput("NEW.SCR", 2);
  EXPECT_EQ(channels.CloseAllChannels(true), 0);
  ::umask(mask);
  EXPECT_EQ(Mode("NEW.SCR"), 0644u);
}

// The inner block ends the life of the channels with no call to close them. That must count as a
// failed run, as when an exception unwinds past them.
TEST_F(ReplacementTest, ChannelsGoneWithoutClosingLeaveNoTemporary) {
  {
    Channels channels(posix::TheSystem().Disk());
    OpenAndWrite(channels);
  }
  EXPECT_EQ(Read("B.SCR"), "old colour\r\n");
  EXPECT_EQ(List(), before_);
}

// The same promise one layer lower: the output file cleans up after itself, without the help of
// Channels.
TEST_F(ReplacementTest, OutputFileGoneWithoutCommitLeavesNoTemporary) {
  FileSystem& disk = posix::TheSystem().Disk();
  {
    std::unique_ptr<OutputFile> file = disk.OpenOutput(disk.Locate("B.SCR", true));
    file->Write("new");
    EXPECT_EQ(testing_util::TemporariesIn(Abs(".")), 1u);
  }
  EXPECT_EQ(Read("B.SCR"), "old colour\r\n");
  EXPECT_EQ(List(), before_);
}

TEST_F(ReplacementTest, SignalCleanupRemovesTheTemporaries) {
  Channels channels(posix::TheSystem().Disk());
  OpenAndWrite(channels);
  // Removes the files while the channels still hold them open, as can happen when a signal comes
  // in the middle of a run.
  posix::RemoveTemporaryFiles();
  EXPECT_EQ(List(), before_);
  EXPECT_EQ(Read("B.SCR"), "old colour\r\n");
  // The temporaries are already gone, and closing must take that as no failure.
  EXPECT_EQ(channels.CloseAllChannels(false), 0);
  EXPECT_EQ(List(), before_);
}

TEST_F(ReplacementTest, TerminationRemovesTheTemporaries) {
  // The block runs in a child process. SIGTERM ends it without unwinding, so the destructor of
  // Channels cannot do the cleaning and only the installed handler can. The child must also die of
  // the signal itself: a handler that called exit would not satisfy KilledBySignal.
  EXPECT_EXIT(
      {
        posix::TheSystem().InstallSignalHandlers();
        Channels channels(posix::TheSystem().Disk());
        OpenAndWrite(channels);
        std::raise(SIGTERM);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(Read("B.SCR"), "old colour\r\n");
  EXPECT_EQ(Read("B.BBS"), "old plain\r\n");
  EXPECT_EQ(List(), before_);
}

TEST_F(ReplacementTest, LinkedBulletinReplacesItsTarget) {
  MakeDir("real");
  Write("real/bull.scr", "old\r\n", 0600);
  Link("L.SCR", "real/bull.scr");
  Channels channels(posix::TheSystem().Disk());
  channels.OpenForOutput("L.SCR", 2);
  channels.WriteBytes(2, "new");
  EXPECT_EQ(testing_util::TemporariesIn(Abs("real")), 1u);  // beside the target
  EXPECT_EQ(channels.CloseAllChannels(true), 0);
  // Renaming over the link's own name would have turned it into a plain file and left the target
  // with its old text.
  EXPECT_TRUE(std::filesystem::is_symlink(Abs("L.SCR")));
  EXPECT_EQ(Read("real/bull.scr"), "new");
  EXPECT_EQ(Mode("real/bull.scr"), 0600u);
  EXPECT_EQ(List("real"), (std::vector<std::string>{"bull.scr"}));
}

TEST_F(ReplacementTest, LargeBulletinArrivesWhole) {
  std::string expected;
  Channels channels(posix::TheSystem().Disk());
  channels.OpenForOutput("B.SCR", 2);
  for (int i = 0; i < 20000; ++i) {
    // The lengths vary so that the ends of the writes do not line up with the ends of a buffer:
    // for i = 100 the line is "100", three dashes and CR LF, 8 bytes. All the lines together come
    // to a little over a million bytes.
    std::string line = std::to_string(i) + std::string(i % 97, '-') + "\r\n";
    channels.WriteBytes(2, line);
    expected += line;
  }
  std::string big(700000, 'z');  // larger than any buffer
  // One write of this size follows many small ones, so bytes still waiting in a buffer must go out
  // before it or the order would be lost.
  channels.WriteBytes(2, big);
  expected += big;
  EXPECT_EQ(channels.CloseAllChannels(true), 0);
  EXPECT_EQ(Read("B.SCR"), expected);
}

// A disk whose bulletins record what is done to them and fail where told.
}  // namespace
}  // namespace quarl
