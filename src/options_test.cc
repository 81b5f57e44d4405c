#include "options.h"

#include <gtest/gtest.h>

#include <ostream>

#include "checks_test_util.h"

namespace quarl {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;

year_month_day Ymd(int y, unsigned m, unsigned d) { return {year{y}, month{m}, day{d}}; }

// ---------------------------------------------------------------------------
// The dates --date takes

struct DateCase {
  std::string text;
  bool valid;
  std::string report_date;  // as the bulletin shows it, for a day
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << testing_util::Escaped(c.text); }

class DateTest : public testing::TestWithParam<DateCase> {};

TEST_P(DateTest, IsADayOfTheCalendarOrNone) {
  const DateCase& c = GetParam();
  const std::optional<DateChoice> choice = ParseDate(c.text);
  ASSERT_EQ(choice.has_value(), c.valid);
  if (!c.valid) return;
  ASSERT_EQ(choice->kind, DateChoice::Kind::kDay);
  EXPECT_EQ(ReportDateOf(choice->day), c.report_date);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DateTest,
    testing::Values(
        // MM-DD-YY, as the bulletin shows it.
        DateCase{"12-23-26", true, "12-23-26"}, DateCase{"01-01-00", true, "01-01-00"},
        DateCase{"12-31-79", true, "12-31-79"}, DateCase{"01-01-80", true, "01-01-80"},
        // Leap days: 80 to 99 are the 1900s, 00 to 79 the 2000s; 2000 is a
        // leap year, 2100 and 1900 are not, and neither is 2025.
        DateCase{"02-29-24", true, "02-29-24"}, DateCase{"02-29-25", false, ""},
        DateCase{"02-29-00", true, "02-29-00"}, DateCase{"02-29-96", true, "02-29-96"},
        DateCase{"02-29-81", false, ""}, DateCase{"02-28-81", true, "02-28-81"},
        // Days and months that no calendar has.
        DateCase{"13-45-26", false, ""}, DateCase{"13-01-26", false, ""},
        DateCase{"00-10-26", false, ""}, DateCase{"10-00-26", false, ""},
        DateCase{"04-31-26", false, ""}, DateCase{"12-32-26", false, ""},
        // YYYY-MM-DD, from 0001 to 9999.
        DateCase{"2026-12-23", true, "12-23-26"}, DateCase{"2000-02-29", true, "02-29-00"},
        DateCase{"1900-02-29", false, ""}, DateCase{"2100-02-29", false, ""},
        DateCase{"2024-02-29", true, "02-29-24"}, DateCase{"0001-01-01", true, "01-01-01"},
        DateCase{"9999-12-31", true, "12-31-99"}, DateCase{"0000-01-01", false, ""},
        DateCase{"2026-13-01", false, ""},
        // Each field with exactly its digits, and nothing around them.
        DateCase{"3-5-26", false, ""}, DateCase{"03-5-26", false, ""},
        DateCase{"12-23-2026", false, ""}, DateCase{"2026-3-05", false, ""},
        DateCase{"26-12-23", false, ""}, DateCase{"12/23/26", false, ""},
        DateCase{"12.23.26", false, ""}, DateCase{" 12-23-26", false, ""},
        DateCase{"12-23-26 ", false, ""}, DateCase{"1a-23-26", false, ""},
        DateCase{"+1-23-26", false, ""}, DateCase{"12-23-2 ", false, ""},
        DateCase{"20261223", false, ""}, DateCase{"2026-12-23x", false, ""},
        DateCase{"", false, ""}, DateCase{"\xd9\xa1\xd9\xa2-23-26", false, ""},
        // The words in lower case only.
        DateCase{"TODAY", false, ""}, DateCase{"Yesterday", false, ""},
        DateCase{"tomorrow", false, ""}, DateCase{"today ", false, ""}));

TEST(DateTest, TodayAndYesterdayAreCountedFromTheLocalCalendar) {
  const std::optional<DateChoice> today = ParseDate("today");
  const std::optional<DateChoice> yesterday = ParseDate("yesterday");
  ASSERT_TRUE(today && yesterday);
  EXPECT_EQ(DayOf(*today, Ymd(2026, 12, 23)), Ymd(2026, 12, 23));
  EXPECT_EQ(DayOf(*yesterday, Ymd(2026, 12, 23)), Ymd(2026, 12, 22));
  // Over the ends of months and years, and the leap day.
  EXPECT_EQ(DayOf(*yesterday, Ymd(2027, 1, 1)), Ymd(2026, 12, 31));
  EXPECT_EQ(DayOf(*yesterday, Ymd(2024, 3, 1)), Ymd(2024, 2, 29));
  EXPECT_EQ(DayOf(*yesterday, Ymd(2100, 3, 1)), Ymd(2100, 2, 28));
  EXPECT_EQ(DayOf(*yesterday, Ymd(2026, 5, 1)), Ymd(2026, 4, 30));
  EXPECT_EQ(ReportDateOf(DayOf(*yesterday, Ymd(2000, 1, 1))), "12-31-99");
  // A day given is that day, whatever today is.
  EXPECT_EQ(DayOf(*ParseDate("02-29-24"), Ymd(2026, 12, 23)), Ymd(2024, 2, 29));
}

// ---------------------------------------------------------------------------
// The options among the arguments

struct OptionsCase {
  std::vector<std::string> args;
  Options::Ask ask;
  std::vector<std::string> operands;  // for a run
  std::string date;                   // for a run: the report date of 12-23-26's run; "" none
  Options::Fault fault = Options::Fault::kNone;
  std::string culprit;
  // For a run: what --config, --log and -q set.
  std::optional<std::string> config = std::nullopt;
  std::optional<std::string> log_file = std::nullopt;
  bool quiet = false;
};

void PrintTo(const OptionsCase& c, std::ostream* os) {
  *os << "{";
  for (size_t i = 0; i < c.args.size(); ++i)
    *os << (i > 0 ? ", " : "") << testing_util::Escaped(c.args[i]);
  *os << "}";
}

class OptionsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTest, AreTakenOutOfTheArguments) {
  const OptionsCase& c = GetParam();
  const Options options = ReadOptions(c.args);
  ASSERT_EQ(options.ask, c.ask);
  if (c.ask == Options::Ask::kUsageError) {
    EXPECT_EQ(options.fault, c.fault);
    EXPECT_EQ(options.culprit, c.culprit);
  }
  if (c.ask != Options::Ask::kRun) return;
  EXPECT_EQ(options.operands, c.operands);
  EXPECT_EQ(options.config, c.config);
  EXPECT_EQ(options.log_file, c.log_file);
  EXPECT_EQ(options.quiet, c.quiet);
  ASSERT_EQ(options.date.has_value(), !c.date.empty());
  if (options.date) {
    EXPECT_EQ(ReportDateOf(DayOf(*options.date, Ymd(2026, 12, 23))), c.date);
  }
}

using Ask = Options::Ask;
using Fault = Options::Fault;
const std::vector<std::string> kLogAndBulletin = {"ACTIVITY.LOG", "BULL"};

// A run with these operands, for the report date given ("" for today's).
OptionsCase Run(std::vector<std::string> args, std::vector<std::string> operands,
                std::string date = "") {
  return {std::move(args), Ask::kRun, std::move(operands), std::move(date), Fault::kNone, ""};
}
// A run of the log and the bulletin with these files and that quietness.
OptionsCase With(std::vector<std::string> args, std::optional<std::string> config,
                 std::optional<std::string> log_file, bool quiet = false) {
  OptionsCase c = Run(std::move(args), kLogAndBulletin);
  c.config = std::move(config);
  c.log_file = std::move(log_file);
  c.quiet = quiet;
  return c;
}
OptionsCase Help(std::vector<std::string> args) {
  return {std::move(args), Ask::kHelp, {}, "", Fault::kNone, ""};
}
OptionsCase Version(std::vector<std::string> args) {
  return {std::move(args), Ask::kVersion, {}, "", Fault::kNone, ""};
}
OptionsCase Wrong(std::vector<std::string> args, Fault fault, std::string culprit) {
  return {std::move(args), Ask::kUsageError, {}, "", fault, std::move(culprit)};
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptionsTest,
    testing::Values(
        Run({"ACTIVITY.LOG", "BULL"}, kLogAndBulletin), Run({}, {}),
        // --date before, between and after the operands; both spellings.
        Run({"--date", "12-22-26", "ACTIVITY.LOG", "BULL"}, kLogAndBulletin, "12-22-26"),
        Run({"ACTIVITY.LOG", "--date", "yesterday", "BULL"}, kLogAndBulletin, "12-22-26"),
        Run({"ACTIVITY.LOG", "BULL", "--date", "today"}, kLogAndBulletin, "12-23-26"),
        Run({"--date=2026-12-20", "ACTIVITY.LOG", "BULL"}, kLogAndBulletin, "12-20-26"),
        // A later --date replaces an earlier one.
        Run({"--date", "12-20-26", "A", "--date=yesterday", "B"}, {"A", "B"}, "12-22-26"),
        // Only the options go: blanks and case stay.
        Run({"--date", "today", "a b", "C d "}, {"a b", "C d "}, "12-23-26"),
        Run({"--date", "today"}, {}, "12-23-26"),
        // Two names or none: one, or three, are a usage error.
        Wrong({"--date", "today", "a b"}, Fault::kNameCount, "1"),
        Wrong({"a", "--date", "today", "b", "c"}, Fault::kNameCount, "3"),
        Wrong({"ACTIVITY.LOG"}, Fault::kNameCount, "1"),
        Wrong({"-q", "A", "B", "C", "D"}, Fault::kNameCount, "4"),
        Wrong({"--", "--"}, Fault::kNameCount, "1"),
        Wrong({"/?"}, Fault::kNameCount, "1"),  // the help on Windows only
        // An option decides before the names are counted.
        Help({"A", "--help"}), Wrong({"A", "--bogus"}, Fault::kUnknownOption, "--bogus"),
        // --config and --log take the next argument, whatever it is, or the
        // text after "="; a later one replaces an earlier one.
        With({"--config", "/srv/bbs/quarl.cfg", "ACTIVITY.LOG", "BULL"}, "/srv/bbs/quarl.cfg",
             std::nullopt),
        With({"ACTIVITY.LOG", "--config=Q.CFG", "BULL"}, "Q.CFG", std::nullopt),
        With({"--config", "A", "--config", "B", "ACTIVITY.LOG", "BULL"}, "B", std::nullopt),
        With({"--config", "--help", "ACTIVITY.LOG", "BULL"}, "--help", std::nullopt),
        With({"--config=", "ACTIVITY.LOG", "BULL"}, "", std::nullopt),
        With({"ACTIVITY.LOG", "BULL", "--log", "quarl.log"}, std::nullopt, "quarl.log"),
        With({"--log=a.log", "--log", "b.log", "ACTIVITY.LOG", "BULL"}, std::nullopt, "b.log"),
        With({"-q", "ACTIVITY.LOG", "BULL"}, std::nullopt, std::nullopt, true),
        With({"ACTIVITY.LOG", "--quiet", "BULL", "-q"}, std::nullopt, std::nullopt, true),
        With({"--log", "L", "-q", "--config", "C", "ACTIVITY.LOG", "BULL"}, "C", "L", true),
        Wrong({"ACTIVITY.LOG", "BULL", "--config"}, Fault::kFileMissing, "--config"),
        Wrong({"ACTIVITY.LOG", "BULL", "--log"}, Fault::kFileMissing, "--log"),
        Wrong({"-qq", "A", "B"}, Fault::kUnknownOption, "-qq"),
        Wrong({"--quiet=yes", "A", "B"}, Fault::kUnknownOption, "--quiet=yes"),
        Wrong({"--configs", "A", "B"}, Fault::kUnknownOption, "--configs"),
        Wrong({"--logs=x", "A", "B"}, Fault::kUnknownOption, "--logs=x"),
        Wrong({"-Q", "A", "B"}, Fault::kUnknownOption, "-Q"),
        // "-" alone is a name; "--" ends the options and goes.
        Run({"-", "BULL"}, {"-", "BULL"}), Run({"--", "-LOG", "--help"}, {"-LOG", "--help"}),
        Run({"ACTIVITY.LOG", "--", "--date"}, {"ACTIVITY.LOG", "--date"}), Run({"--"}, {}),
        Run({"", "B"}, {"", "B"}),
        // The help and the version, wherever they stand; the first that
        // decides wins.
        Help({"--help"}), Help({"-h"}), Help({"-h", "bull"}),
        Help({"ACTIVITY.LOG", "BULL", "--help"}), Version({"--version"}),
        Version({"--version", "bull"}), Help({"--help", "--bogus"}),
        Version({"--version", "--help"}),
        Wrong({"--bogus", "--help"}, Fault::kUnknownOption, "--bogus"),
        Help({"--date", "12-22-26", "--help"}),
        Wrong({"--date", "13-45-26", "--help"}, Fault::kInvalidDate, "13-45-26"),
        // Unknown: compared as given, never bundled, never shortened.
        Wrong({"ACTIVITY.LOG", "BULLETIN", "--dry-run"}, Fault::kUnknownOption, "--dry-run"),
        Wrong({"--hlep"}, Fault::kUnknownOption, "--hlep"),
        Wrong({"-v"}, Fault::kUnknownOption, "-v"),
        Wrong({"--HELP"}, Fault::kUnknownOption, "--HELP"),
        Wrong({"-H"}, Fault::kUnknownOption, "-H"), Wrong({"-hx"}, Fault::kUnknownOption, "-hx"),
        Wrong({"--hel"}, Fault::kUnknownOption, "--hel"),
        Wrong({"--dat", "today"}, Fault::kUnknownOption, "--dat"),
        Wrong({"-date", "today"}, Fault::kUnknownOption, "-date"),
        Wrong({"--help=yes"}, Fault::kUnknownOption, "--help=yes"),
        Wrong({"---"}, Fault::kUnknownOption, "---"),
        // --date with no value, or one that is no date; the next argument
        // is its value, whatever it is.
        Wrong({"--date"}, Fault::kDateMissing, "--date"),
        Wrong({"ACTIVITY.LOG", "BULL", "--date"}, Fault::kDateMissing, "--date"),
        Wrong({"--date", "--help"}, Fault::kInvalidDate, "--help"),
        Wrong({"--date", "--", "A", "B"}, Fault::kInvalidDate, "--"),
        Wrong({"--date=", "A", "B"}, Fault::kInvalidDate, ""),
        Wrong({"--date", "TODAY", "A", "B"}, Fault::kInvalidDate, "TODAY"),
        Wrong({"--date=02-29-25", "A", "B"}, Fault::kInvalidDate, "02-29-25"),
        Wrong({"--date", "today", "--date", "3-5-26"}, Fault::kInvalidDate, "3-5-26"),
        // After "--" nothing is an option.
        Run({"--", "--bogus", "--version"}, {"--bogus", "--version"}),
        Run({"A", "--", "-q"}, {"A", "-q"})));

TEST(OptionsTest, OnWindowsSlashQuestionAloneIsTheHelp) {
  EXPECT_EQ(ReadOptions({"/?"}, true).ask, Ask::kHelp);
  // Beside another argument, or on another system, it is a name.
  const Options beside = ReadOptions({"/?", "BULL"}, true);
  EXPECT_EQ(beside.ask, Ask::kRun);
  EXPECT_EQ(beside.operands, (std::vector<std::string>{"/?", "BULL"}));
  // Alone on another system, it is one name, which is too few.
  EXPECT_EQ(ReadOptions({"/?"}, false).fault, Options::Fault::kNameCount);
  EXPECT_EQ(ReadOptions({"/h"}, true).fault, Options::Fault::kNameCount);
  EXPECT_EQ(ReadOptions({"-?"}, true).ask, Ask::kUsageError);
  // The other options are the same there.
  EXPECT_EQ(ReadOptions({"--help"}, true).ask, Ask::kHelp);
  EXPECT_EQ(ReadOptions({"A", "B", "--dry-run"}, true).ask, Ask::kUsageError);
}

}  // namespace
}  // namespace quarl
