#include "run.h"

#include <gtest/gtest.h>

namespace quarl {
namespace {

struct CommandLineCase {
  std::vector<std::string> args;
  std::string line;      // the prepared command line
  std::string log_path;  // its two halves
  std::string bulletin_base;
};

class CommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, PreparesAndSplits) {
  const CommandLineCase& c = GetParam();
  std::string line = PrepareCommandLine(c.args);
  EXPECT_EQ(line, c.line);
  CommandLineParts parts = SplitCommandLine(line);
  EXPECT_EQ(parts.log_path, c.log_path);
  EXPECT_EQ(parts.bulletin_base, c.bulletin_base);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTest,
    testing::Values(
        CommandLineCase{{}, "", "", ""},
        CommandLineCase{{"   "}, "", "", ""},
        CommandLineCase{{"", ""}, "", "", ""},  // two empty arguments join to one blank
        CommandLineCase{{"activity.log", "bull"}, "ACTIVITY.LOG BULL", "ACTIVITY.LOG ", "BULL"},
        CommandLineCase{{"ACTIVITY.LOG"}, "ACTIVITY.LOG", "", "ACTIVITY.LOG"},
        CommandLineCase{{"A  B"}, "A  B", "A ", " B"},
        CommandLineCase{{"A", "B", "MORE"}, "A B MORE", "A ", "B MORE"},
        CommandLineCase{{"A "}, "A ", "A ", ""},
        CommandLineCase{{"  a", "b "}, "A B ", "A ", "B "},
        CommandLineCase{{"A\tB"}, "A\tB", "", "A\tB"},
        CommandLineCase{{"A", "B\rC"}, "A B", "A ", "B"},
        CommandLineCase{{"\xe4x", "y"}, "\xe4X Y", "\xe4X ", "Y"},
        CommandLineCase{{"--help"}, "--HELP", "", "--HELP"}));

TEST(ReportDateTest, IsMonthDayAndTwoDigitYear) {
  EXPECT_EQ(ReportDate(1994, 3, 5), "03-05-94");
  EXPECT_EQ(ReportDate(2001, 1, 1), "01-01-01");
  EXPECT_EQ(ReportDate(2026, 12, 23), "12-23-26");
  EXPECT_EQ(ReportDate(2100, 10, 31), "10-31-00");
}

}  // namespace
}  // namespace quarl
