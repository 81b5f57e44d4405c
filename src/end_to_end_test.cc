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
