// The whole program on the sample board of examples/, as a sysop runs it.
#include <gtest/gtest.h>

#include "test_util.h"

namespace quarl {
namespace {

using testing_util::LaySampleBoard;
using testing_util::ReadFile;
using testing_util::RunQuarl;
using testing_util::SampleFixture;
using testing_util::ScratchDir;
using testing_util::WriteFile;

TEST(SampleBoardTest, WritesBothBulletinsAndTheConsole) {
  ScratchDir dir;
  LaySampleBoard(dir.path());
  testing_util::RunResult run = RunQuarl(dir.path(), {"activity.log", "bulletin"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "BULLETIN.SCR"), SampleFixture("BULLETIN.SCR.txt"));
  EXPECT_EQ(ReadFile(dir / "BULLETIN.BBS"), SampleFixture("BULLETIN.BBS.txt"));
  EXPECT_EQ(run.output, SampleFixture("console.txt"));
}

// The same board as a Unix sysop would keep it: QUARL.CFG and the log with
// LF line ends. The bulletins and the console are the same bytes.
TEST(SampleBoardTest, WithUnixLineEndsGivesTheSameBulletinsAndConsole) {
  ScratchDir dir;
  auto unix_ends = [](std::string text) {
    std::erase(text, '\r');
    return text;
  };
  WriteFile(dir / "QUARL.CFG", unix_ends(ReadFile(testing_util::ExamplesDir() / "QUARL.CFG")));
  WriteFile(dir / "ACTIVITY.LOG", unix_ends(testing_util::SampleLog()));
  testing_util::RunResult run = RunQuarl(dir.path(), {"activity.log", "bulletin"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "BULLETIN.SCR"), SampleFixture("BULLETIN.SCR.txt"));
  EXPECT_EQ(ReadFile(dir / "BULLETIN.BBS"), SampleFixture("BULLETIN.BBS.txt"));
  EXPECT_EQ(run.output, SampleFixture("console.txt"));
  EXPECT_EQ(run.error, "");
}

// The board in a directory whose name holds a blank and a "+", named from
// the directory above it.
TEST(SampleBoardTest, InADirectoryWithABlankAndAPlus) {
  ScratchDir dir;
  const std::filesystem::path board = dir / "my bbs+files";
  std::filesystem::create_directory(board);
  LaySampleBoard(board);
  std::filesystem::rename(board / "QUARL.CFG", dir / "QUARL.CFG");
  testing_util::RunResult run =
      RunQuarl(dir.path(), {"my bbs+files/activity.log", "my bbs+files/bulletin"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(board / "BULLETIN.SCR"), SampleFixture("BULLETIN.SCR.txt"));
  EXPECT_EQ(ReadFile(board / "BULLETIN.BBS"), SampleFixture("BULLETIN.BBS.txt"));
  EXPECT_NE(run.output.find("SCANNING   : MY BBS+FILES/ACTIVITY.LOG \r\n"
                            "WRITING TO : MY BBS+FILES/BULLETIN.SCR and MY BBS+FILES/BULLETIN.BBS"
                            "\r\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.error, "");
}

TEST(SampleBoardTest, ASecondRunReplacesTheBulletinsWithTheSameBytes) {
  ScratchDir dir;
  LaySampleBoard(dir.path());
  WriteFile(dir / "BULLETIN.SCR", "yesterday's colour bulletin\r\n");
  WriteFile(dir / "BULLETIN.BBS", std::string(100000, 'x'));
  EXPECT_EQ(RunQuarl(dir.path(), {"ACTIVITY.LOG", "BULLETIN"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "BULLETIN.SCR"), SampleFixture("BULLETIN.SCR.txt"));
  EXPECT_EQ(ReadFile(dir / "BULLETIN.BBS"), SampleFixture("BULLETIN.BBS.txt"));
  EXPECT_EQ(
      testing_util::ListDir(dir.path()),
      (std::vector<std::string>{"ACTIVITY.LOG", "BULLETIN.BBS", "BULLETIN.SCR", "QUARL.CFG"}));
}

}  // namespace
}  // namespace quarl
