// The whole program on the sample board of examples/, as a sysop runs it.
#include <gtest/gtest.h>

#include <ctime>

#include "test_util.h"

namespace quarl {
namespace {

using testing_util::ExpandFixture;
using testing_util::ReadFile;
using testing_util::RunQuarl;
using testing_util::ScratchDir;
using testing_util::WriteFile;

const std::filesystem::path kExamples = std::filesystem::path(QUARL_SOURCE_DIR) / "examples";

// The local date `days_back` days before today, as mm-dd-yy.
std::string LocalDate(int days_back) {
  std::time_t now = std::time(nullptr);
  std::tm day{};
  ::localtime_r(&now, &day);
  day.tm_mday -= days_back;
  day.tm_hour = 12;  // clear of any daylight-saving jump
  std::mktime(&day);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%y", &day);
  return text;
}

std::vector<std::pair<std::string, std::string>> Dates() {
  return {{"@TODAY@", LocalDate(0)}, {"@DAY-1@", LocalDate(1)}, {"@DAY-2@", LocalDate(2)}};
}

// Fixture files are plain text; their own line ends are LF.
std::string Fixture(const std::string& name) {
  return ExpandFixture(ReadFile(kExamples / "expected" / name), Dates());
}

void LaySampleBoard(const ScratchDir& dir) {
  WriteFile(dir / "QUARL.CFG", ReadFile(kExamples / "QUARL.CFG"));
  std::string log = ReadFile(kExamples / "ACTIVITY.LOG.in");
  for (const auto& [name, value] : Dates()) {
    for (size_t at = log.find(name); at != std::string::npos; at = log.find(name))
      log.replace(at, name.size(), value);
  }
  WriteFile(dir / "ACTIVITY.LOG", log);
}

TEST(SampleBoardTest, WritesBothBulletinsAndTheConsole) {
  ScratchDir dir;
  LaySampleBoard(dir);
  testing_util::RunResult run = RunQuarl(dir.path(), {"activity.log", "bulletin"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "BULLETIN.SCR"), Fixture("BULLETIN.SCR.txt"));
  EXPECT_EQ(ReadFile(dir / "BULLETIN.BBS"), Fixture("BULLETIN.BBS.txt"));
  EXPECT_EQ(run.output, Fixture("console.txt"));
}

TEST(SampleBoardTest, ASecondRunReplacesTheBulletinsWithTheSameBytes) {
  ScratchDir dir;
  LaySampleBoard(dir);
  WriteFile(dir / "BULLETIN.SCR", "yesterday's colour bulletin\r\n");
  WriteFile(dir / "BULLETIN.BBS", std::string(100000, 'x'));
  EXPECT_EQ(RunQuarl(dir.path(), {"ACTIVITY.LOG", "BULLETIN"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "BULLETIN.SCR"), Fixture("BULLETIN.SCR.txt"));
  EXPECT_EQ(ReadFile(dir / "BULLETIN.BBS"), Fixture("BULLETIN.BBS.txt"));
  EXPECT_EQ(testing_util::ListDir(dir.path()),
            (std::vector<std::string>{"ACTIVITY.LOG", "BULLETIN.BBS", "BULLETIN.SCR",
                                      "QUARL.CFG"}));
}

}  // namespace
}  // namespace quarl
