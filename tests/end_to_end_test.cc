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

// The board as it is shipped: its log carries its own date, and the run
// names that day.
TEST(SampleBoardTest, AsShippedItRunsForTheDayItsLogCarries) {
  ScratchDir dir;
  WriteFile(dir / "QUARL.CFG", ReadFile(testing_util::ExamplesDir() / "QUARL.CFG"));
  WriteFile(dir / "ACTIVITY.LOG", ReadFile(testing_util::ExamplesDir() / "ACTIVITY.LOG"));
  const testing_util::RunResult run =
      RunQuarl(dir.path(), {"--date", testing_util::kSampleDate, "ACTIVITY.LOG", "BULLETIN"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "BULLETIN.SCR"), testing_util::OwnSampleFixture("BULLETIN.SCR.txt"));
  EXPECT_EQ(ReadFile(dir / "BULLETIN.BBS"), testing_util::OwnSampleFixture("BULLETIN.BBS.txt"));
  EXPECT_EQ(run.output, testing_util::OwnSampleFixture("console.txt"));
  EXPECT_EQ(run.error, "");
  // The files shipped beside the board, which a sysop compares with cmp.
  const std::filesystem::path expected = testing_util::ExamplesDir() / "expected";
  EXPECT_EQ(ReadFile(dir / "BULLETIN.SCR"), ReadFile(expected / "BULLETIN.SCR"));
  EXPECT_EQ(ReadFile(dir / "BULLETIN.BBS"), ReadFile(expected / "BULLETIN.BBS"));
  EXPECT_EQ(run.output, ReadFile(expected / "CONSOLE.OUT"));
}

// The shipped bytes are the notation worked out by hand, expanded.
TEST(SampleBoardTest, TheExpectedFilesAreTheirNotationsBytes) {
  const std::filesystem::path expected = testing_util::ExamplesDir() / "expected";
  EXPECT_EQ(ReadFile(expected / "BULLETIN.SCR"),
            testing_util::OwnSampleFixture("BULLETIN.SCR.txt"));
  EXPECT_EQ(ReadFile(expected / "BULLETIN.BBS"),
            testing_util::OwnSampleFixture("BULLETIN.BBS.txt"));
  EXPECT_EQ(ReadFile(expected / "CONSOLE.OUT"), testing_util::OwnSampleFixture("console.txt"));
  for (const std::string day : {"12-21-26/", "12-22-26/"}) {
    for (const std::string file : {"BULLETIN.SCR", "BULLETIN.BBS"}) {
      EXPECT_EQ(ReadFile(expected / (day + file)),
                testing_util::OwnSampleFixture(day + file + ".txt"))
          << day << file;
    }
  }
}

// A nightly run after midnight lists the day that has just ended: the log of
// yesterday, run today for yesterday, gives the bytes that a run yesterday
// gave, whichever way the day is named.
TEST(SampleBoardTest, TheDayAfterWithDateYesterdayGivesThatDaysBulletins) {
  const std::vector<std::string> dates = {"yesterday", testing_util::LocalDate(1),
                                          testing_util::LocalDate(1, "%Y-%m-%d")};
  for (const std::string& date : dates) {
    ScratchDir dir;
    LaySampleBoard(dir.path(), 1);
    const testing_util::RunResult run =
        RunQuarl(dir.path(), {"--date", date, "activity.log", "bulletin"});
    EXPECT_EQ(run.status, 0) << date;
    EXPECT_EQ(ReadFile(dir / "BULLETIN.SCR"), SampleFixture("BULLETIN.SCR.txt", 1)) << date;
    EXPECT_EQ(ReadFile(dir / "BULLETIN.BBS"), SampleFixture("BULLETIN.BBS.txt", 1)) << date;
    EXPECT_EQ(run.output, SampleFixture("console.txt", 1)) << date;
    EXPECT_EQ(run.error, "") << date;
  }
  // Without it, today's bulletin lists none of yesterday's transfers.
  ScratchDir dir;
  LaySampleBoard(dir.path(), 1);
  ASSERT_EQ(RunQuarl(dir.path(), {"activity.log", "bulletin"}).status, 0);
  const std::string plain = ReadFile(dir / "BULLETIN.BBS");
  EXPECT_EQ(plain.find("TETRIS.ZIP"), std::string::npos) << plain;
  EXPECT_NE(plain.find(testing_util::LocalDate(0)), std::string::npos) << plain;
}

// Each day of the board lists the sessions that began on it, and no
// transfer of a session of another day; the console counts the same lines
// whatever the day.
struct DayOfTheBoard {
  std::string date;      // as --date names it
  std::string fixtures;  // the expected bulletins' directory in examples/expected
};

TEST(SampleBoardTest, AsShippedEachDayListsTheSessionsThatBeganOnIt) {
  const DayOfTheBoard days[] = {{"12-21-26", "12-21-26/"},
                                {"12-22-26", "12-22-26/"},
                                {"2026-12-22", "12-22-26/"},
                                {"12-23-26", ""}};
  for (const DayOfTheBoard& day : days) {
    SCOPED_TRACE(day.date);
    ScratchDir dir;
    WriteFile(dir / "QUARL.CFG", ReadFile(testing_util::ExamplesDir() / "QUARL.CFG"));
    WriteFile(dir / "ACTIVITY.LOG", ReadFile(testing_util::ExamplesDir() / "ACTIVITY.LOG"));
    const testing_util::RunResult run =
        RunQuarl(dir.path(), {"--date", day.date, "ACTIVITY.LOG", "BULLETIN"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(dir / "BULLETIN.SCR"),
              testing_util::OwnSampleFixture(day.fixtures + "BULLETIN.SCR.txt"));
    EXPECT_EQ(ReadFile(dir / "BULLETIN.BBS"),
              testing_util::OwnSampleFixture(day.fixtures + "BULLETIN.BBS.txt"));
    EXPECT_EQ(run.output, testing_util::OwnSampleFixture("console.txt"));
    EXPECT_EQ(run.error, "");
    const std::filesystem::path expected = testing_util::ExamplesDir() / "expected";
    EXPECT_EQ(ReadFile(dir / "BULLETIN.SCR"), ReadFile(expected / (day.fixtures + "BULLETIN.SCR")));
    EXPECT_EQ(ReadFile(dir / "BULLETIN.BBS"), ReadFile(expected / (day.fixtures + "BULLETIN.BBS")));
  }
}

// The board whose last day is today, run in the morning for each of its days.
TEST(SampleBoardTest, EachDayOfTheBoardByTheNamesOfTheDays) {
  const DayOfTheBoard days[] = {
      {testing_util::LocalDate(2), "12-21-26/"}, {"yesterday", "12-22-26/"}, {"today", ""}};
  for (const DayOfTheBoard& day : days) {
    SCOPED_TRACE(day.date);
    ScratchDir dir;
    LaySampleBoard(dir.path());
    const testing_util::RunResult run =
        RunQuarl(dir.path(), {"--date", day.date, "activity.log", "bulletin"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(dir / "BULLETIN.SCR"), SampleFixture(day.fixtures + "BULLETIN.SCR.txt"));
    EXPECT_EQ(ReadFile(dir / "BULLETIN.BBS"), SampleFixture(day.fixtures + "BULLETIN.BBS.txt"));
    EXPECT_EQ(run.output, SampleFixture("console.txt"));
  }
}

// The nightly run at 00:05 for yesterday, when a caller has already logged
// on after midnight: his transfers are not yesterday's last caller's, and
// today's bulletin lists them.
TEST(SampleBoardTest, ACallerAfterMidnightIsInTheNextDaysBulletin) {
  ScratchDir dir;
  LaySampleBoard(dir.path(), 1);
  const std::string owl =
      "----------------------------------------------------------------------\r\n"
      "00:01 NIGHT OWL [20] Logged on at 2400 bps " +
      testing_util::LocalDate(0) +
      "\r\n"
      "00:02 * File [OWL.ZIP] d [A] Games\r\n"
      "00:03 * File [NEST.TXT] u [H] Hobbies\r\n"
      "00:03   Desc: Where owls sleep\r\n";
  WriteFile(dir / "ACTIVITY.LOG", testing_util::SampleLog(1) + owl);
  ASSERT_EQ(RunQuarl(dir.path(), {"--date", "yesterday", "activity.log", "bulletin"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "BULLETIN.SCR"), SampleFixture("BULLETIN.SCR.txt", 1));
  EXPECT_EQ(ReadFile(dir / "BULLETIN.BBS"), SampleFixture("BULLETIN.BBS.txt", 1));

  ASSERT_EQ(RunQuarl(dir.path(), {"activity.log", "bulletin"}).status, 0);
  const std::string fixture =
      ReadFile(testing_util::ExamplesDir() / "expected" / "notation" / "BULLETIN.BBS.txt");
  const std::string header = fixture.substr(0, fixture.find("{78*=}"));
  EXPECT_EQ(ReadFile(dir / "BULLETIN.BBS"),
            testing_util::ExpandFixture(header + "{78*=}\n"
                                                 "NIGHT OWL \n"
                                                 "* OWL.ZIP        Downloaded \n"
                                                 "* NEST.TXT       Uploaded \n"
                                                 "  --> Where owls sleep\n"
                                                 "{78*=}\n"
                                                 "{10* }DOWNLOADS :  1 {26* }UPLOADS :  1 \n"
                                                 "{78*=}\n",
                                        testing_util::SampleDates(0)));
}

// A blank line in QUARL.CFG leaves out every transfer, as it always has, and
// is warned of once on standard error, line by line; the console and the
// bulletins are those of a run without the warning.
TEST(SampleBoardTest, ABlankLineOfTheConfigurationIsWarnedOfAndKept) {
  const std::string config = ReadFile(testing_util::ExamplesDir() / "QUARL.CFG");
  ScratchDir blank, every;
  LaySampleBoard(blank.path());
  LaySampleBoard(every.path());
  // The board name, four entries, then a blank sixth line and a seventh of blanks.
  WriteFile(blank / "QUARL.CFG", config + "\r\n   \r\n");
  // The same leaving out, said in words no warning is about: every
  // transfer line holds "* File".
  WriteFile(every / "QUARL.CFG", config + "* File\r\n");
  const testing_util::RunResult warned = RunQuarl(blank.path(), {"activity.log", "bulletin"});
  const testing_util::RunResult quiet = RunQuarl(every.path(), {"activity.log", "bulletin"});
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.error,
            "quarl: warning: QUARL.CFG: line 6 is blank and leaves out every transfer\n"
            "quarl: warning: QUARL.CFG: line 7 is blank and leaves out every transfer\n");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.error, "");
  EXPECT_EQ(ReadFile(blank / "BULLETIN.SCR"), ReadFile(every / "BULLETIN.SCR"));
  EXPECT_EQ(ReadFile(blank / "BULLETIN.BBS"), ReadFile(every / "BULLETIN.BBS"));
  EXPECT_EQ(ReadFile(blank / "BULLETIN.BBS").find("TETRIS"), std::string::npos);
  EXPECT_NE(warned.output.find("EXCLUDING AREA: \r\nEXCLUDING AREA:    \r\n"), std::string::npos)
      << warned.output;

  // A run that fails later still has its warning first.
  std::filesystem::remove(blank / "ACTIVITY.LOG");
  const testing_util::RunResult failed = RunQuarl(blank.path(), {"activity.log", "bulletin"});
  EXPECT_EQ(failed.status, 53);
  EXPECT_EQ(failed.error,
            "quarl: warning: QUARL.CFG: line 6 is blank and leaves out every transfer\n"
            "quarl: warning: QUARL.CFG: line 7 is blank and leaves out every transfer\n"
            "quarl: activity.log: No such file or directory (error 53)\n");
}

}  // namespace
}  // namespace quarl
