/*
 * Checks how channels open, read, write and close, using a disk kept in memory. Each test builds
 * the disk before its Channels, since Channels holds only a reference to it and must be destroyed
 * first. What happened is then read back from the disk: its event list shows the order of flushes,
 * commits and discards, and its file map shows what ended up in place. Errors that are thrown are
 * compared by number through ErrorOf, while closing returns its number instead.
 */
#include "channels.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "disk.h"
#include "disk_test_util.h"
#include "error.h"
#include "line_reader.h"
#include "test_util.h"

namespace quarl {
namespace {

using namespace std::string_literals;

using testing_util::ErrorOf;

// ---------------------------------------------------------------------------
// Channels on a disk in memory: closing in order, the pair in place whole

struct CloseCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits or underscores.
  const char* what;
  bool complete;
  // The names of the files whose flush or commit the disk is to make fail.
  std::string fail_flush, fail_commit;
  int result;
  std::vector<std::string> events;  // up to the first discard of each
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CloseCase.
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.what; }

class CloseTest : public testing::TestWithParam<CloseCase> {};

TEST_P(CloseTest, PutsBulletinsInPlaceOnlyWhenAllAreSafe) {
  const CloseCase& c = GetParam();
  testing_util::MemoryFileSystem disk;
  // No expected event names this file: closing flushes, commits and discards only the outputs.
  disk.files["LOG"] = "";
  disk.fail_flush = c.fail_flush;
  disk.fail_commit = c.fail_commit;
  {
    // The inner scope destroys the channels before the events are compared, so whatever the
    // destructor adds is checked too.
    Channels channels(disk);
    channels.OpenForOutput("BBS", 3);  // opened in the run's order the other way round
    channels.OpenForOutput("SCR", 2);
    channels.OpenForInput("LOG", 1);
    EXPECT_EQ(channels.CloseAllChannels(c.complete), c.result);
  }
  EXPECT_EQ(disk.events, c.events);
}

// Every output is flushed before the first commit, and a failed flush does not stop the next: when
// SCR fails, BBS is still flushed, then both are discarded. When the commit of SCR fails, BBS is
// never tried, only discarded.
INSTANTIATE_TEST_SUITE_P(
    Table, CloseTest,
    testing::Values(
        CloseCase{
            "Complete", true, "", "", 0, {"flush SCR", "flush BBS", "commit SCR", "commit BBS"}},
        CloseCase{"Failed", false, "", "", 0, {"discard SCR", "discard BBS"}},
        CloseCase{"SecondFlushFails",
                  true,
                  "BBS",
                  "",
                  err::kDiskFull,
                  {"flush SCR", "flush BBS", "discard SCR", "discard BBS"}},
        CloseCase{"FirstFlushFails",
                  true,
                  "SCR",
                  "",
                  err::kDiskFull,
                  {"flush SCR", "flush BBS", "discard SCR", "discard BBS"}},
        CloseCase{"FirstRenameFails",
                  true,
                  "",
                  "SCR",
                  err::kPathFileAccess,
                  {"flush SCR", "flush BBS", "commit SCR", "discard BBS"}},
        CloseCase{"SecondRenameFails",
                  true,
                  "",
                  "BBS",
                  err::kPathFileAccess,
                  {"flush SCR", "flush BBS", "commit SCR", "commit BBS"}}),
    [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.what); });

TEST(ChannelsTest, ChannelNumbersAndModes) {
  testing_util::MemoryFileSystem disk;
  disk.files["LOG"] = "one\r\ntwo\r\n";
  Channels channels(disk);
  EXPECT_EQ(ErrorOf([&] { channels.OpenForInput("LOG", 0); }), err::kBadFileName);
  EXPECT_EQ(ErrorOf([&] { channels.OpenForInput("LOG", 256); }), err::kBadFileName);
  EXPECT_EQ(ErrorOf([&] { channels.OpenForOutput("B.SCR", -1); }), err::kBadFileName);
  // The highest number allowed; 256 was refused just above.
  channels.OpenForInput("LOG", 255);
  EXPECT_EQ(ErrorOf([&] { channels.OpenForInput("LOG", 255); }), err::kFileAlreadyOpen);
  channels.OpenForOutput("B.SCR", 2);
  // The name differs from the open file's, so it is the number in use that raises the error.
  EXPECT_EQ(ErrorOf([&] { channels.OpenForOutput("B.BBS", 2); }), err::kFileAlreadyOpen);

  // A number in range but not open gives the same error as one out of range.
  EXPECT_EQ(ErrorOf([&] { channels.Reader(1).ReadLine(); }), err::kBadFileName);
  EXPECT_EQ(ErrorOf([&] { channels.Reader(1).AtEnd(); }), err::kBadFileName);
  EXPECT_EQ(ErrorOf([&] { channels.WriteBytes(3, "x"); }), err::kBadFileName);
  EXPECT_EQ(ErrorOf([&] { channels.Target(3); }), err::kBadFileName);
  EXPECT_EQ(ErrorOf([&] { channels.Reader(0).ReadLine(); }), err::kBadFileName);
  EXPECT_EQ(ErrorOf([&] { channels.WriteBytes(256, "x"); }), err::kBadFileName);

  // Channel 255 is open for input and 2 for output; the wrong direction has an error of its own.
  EXPECT_EQ(ErrorOf([&] { channels.WriteBytes(255, "x"); }), err::kBadFileMode);
  EXPECT_EQ(ErrorOf([&] { channels.Target(255); }), err::kBadFileMode);
  EXPECT_EQ(ErrorOf([&] { channels.Reader(2).ReadLine(); }), err::kBadFileMode);
  EXPECT_EQ(ErrorOf([&] { channels.Reader(2).AtEnd(); }), err::kBadFileMode);

  // The refused calls above consumed nothing, so reading starts at the first line. The final line
  // ending does not begin a third, empty line.
  EXPECT_FALSE(channels.Reader(255).AtEnd());
  EXPECT_EQ(channels.Reader(255).ReadLine(), "one");
  EXPECT_EQ(channels.Reader(255).ReadLine(), "two");
  EXPECT_TRUE(channels.Reader(255).AtEnd());
  EXPECT_EQ(ErrorOf([&] { channels.Reader(255).ReadLine(); }), err::kInputPastEnd);
  EXPECT_EQ(channels.CloseAllChannels(false), 0);
  // Closing frees the number: the error is no longer that of reading past the end.
  EXPECT_EQ(ErrorOf([&] { channels.Reader(255).ReadLine(); }), err::kBadFileName);
}

// The pair is put in place whole: when the second commit fails, the first
// bulletin is taken back to what it was.
TEST(ChannelsTest, BulletinsGoInPlaceTogetherOrNotAtAll) {
  for (const bool second_fails : {false, true}) {
    testing_util::MemoryFileSystem disk;
    // Only SCR exists beforehand, so taking the pair back must restore its old text and also leave
    // no BBS behind.
    disk.files["SCR"] = "old colour";
    if (second_fails) disk.fail_commit = "BBS";
    Channels channels(disk);
    channels.OpenForOutput("SCR", 2);
    channels.OpenForOutput("BBS", 3);
    channels.WriteBytes(2, "new colour");
    channels.Target(3).Put("plain");
    channels.Target(3).EndLine();
    EXPECT_EQ(disk.files.size(), 1u);  // nothing in place while the run goes on
    const int result = channels.CloseAllChannels(true);
    if (second_fails) {
      EXPECT_EQ(result, err::kPathFileAccess);
      // SCR has the lower channel and was committed first, so its old text can only be here
      // because it was put back.
      EXPECT_EQ(disk.files, (std::map<std::string, std::string>{{"SCR", "old colour"}}));
    } else {
      EXPECT_EQ(result, 0);
      // EndLine supplied the line ending of BBS; WriteBytes added nothing to SCR.
      EXPECT_EQ(disk.files,
                (std::map<std::string, std::string>{{"BBS", "plain\r\n"}, {"SCR", "new colour"}}));
    }
  }
}

// Destruction without CloseAllChannels counts as an incomplete run: the output is discarded once
// and never committed.
TEST(ChannelsTest, DestroyedOpenChannelsDiscardTheirBulletins) {
  testing_util::MemoryFileSystem disk;
  {
    Channels channels(disk);
    channels.OpenForOutput("SCR", 2);
  }
  EXPECT_EQ(disk.events, (std::vector<std::string>{"discard SCR"}));
}

}  // namespace
}  // namespace quarl
