// Command lines as a sysop types them, run by the built program on the
// sample board: the exit status, what standard error says, what standard
// output gets, and which files are there afterwards.
#include <gtest/gtest.h>

#include <ostream>

#include "report.h"
#include "test_util.h"

namespace quarl {
namespace {

using testing_util::ListDir;
using testing_util::ReadFile;
using testing_util::RunQuarl;
using testing_util::RunResult;
using testing_util::ScratchDir;

// Starts with "; " and ends with a newline because Wrong appends it straight to its message, and
// the test compares standard error whole. A changed blank or line end here fails the rows built
// through Wrong.
const std::string kUsage = "; usage: quarl [OPTION]... <activity log> <bulletin>\n";
// Opens with the quote that closes the one Invalid puts before the date, so an empty date reads
// "invalid date '' (use ...".
const std::string kInvalid = "' (use MM-DD-YY, YYYY-MM-DD, today or yesterday)";
// A whole line rather than a tail for Wrong: the rows with no names at all also expect a screen on
// standard output, while Wrong expects nothing there.
const std::string kNoFile =
    "quarl: no file specified; usage: quarl [OPTION]... <activity log> <bulletin>\n";

// What standard output gets.
enum class Out { kNothing, kHelp, kVersion, kRunLines, kUsageScreen, kReport };

// An aggregate that the table fills by position, so the order of the fields matters. Rows that
// give five values leave `listed` empty, and the test then checks no bulletin's contents.
struct CommandLineRun {
  // One element is one argument, blanks included: "activity.log bull" in a single element counts
  // as one name, not two.
  std::vector<std::string> args;
  // 2 for a command line that is refused; for a failed file it is the number that also stands in
  // the error text, such as 53 or 76.
  int status;
  std::string error;  // standard error, whole
  Out out;
  // May be in any order, as the test sorts it. When `listed` is set there must be a first entry,
  // and it must end in a dot and three letters, because the test cuts four characters off it to
  // get the bulletin's base name.
  std::vector<std::string> written;  // the files there besides the board's two
  // The date the bulletin `written[0]` shows: mm-dd-yy, or "today" or
  // "yesterday" of the local calendar; for 12-23-26 the bulletins must be
  // the sample's whole.
  std::string listed = "";
};

// GoogleTest finds this by argument-dependent lookup when it prints a row's parameter, so it has
// to stay in the namespace of CommandLineRun. Without it a failing row would not show its command
// line.
void PrintTo(const CommandLineRun& c, std::ostream* os) {
  *os << "quarl";
  for (const std::string& arg : c.args) *os << " " << testing_util::Escaped(arg);
}

// Turns the two words into a date when the test compares, not when the table is built; the
// argument of LocalDate counts days back. Other text is taken as mm-dd-yy already and returned
// unchanged.
std::string Listed(const std::string& date) {
  if (date == "today") return testing_util::LocalDate(0);
  if (date == "yesterday") return testing_util::LocalDate(1);
  return date;
}

class CommandLineRunTest : public testing::TestWithParam<CommandLineRun> {};

// Each row runs in a scratch directory of its own that starts with just the two sample files, so
// whatever else is listed afterwards came from this run. The checks are EXPECTs, so one mismatch
// does not hide the later ones.
TEST_P(CommandLineRunTest, GivesItsStatusItsLineAndItsFiles) {
  const CommandLineRun& c = GetParam();
  ScratchDir dir;
  // Stored under upper-case names while the rows type "activity.log" and "quarl.cfg", so the rows
  // that succeed also show that the names are found in either case.
  testing_util::WriteFile(dir / "QUARL.CFG", ReadFile(testing_util::ExamplesDir() / "QUARL.CFG"));
  testing_util::WriteFile(dir / "ACTIVITY.LOG",
                          ReadFile(testing_util::ExamplesDir() / "ACTIVITY.LOG"));
  const RunResult run = RunQuarl(dir.path(), c.args);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.error, c.error);
  switch (c.out) {
    case Out::kNothing:
      EXPECT_EQ(run.output, "");
      break;
    case Out::kHelp:
      // Compared with the text HelpText gives in the test itself, so new wording in the help needs
      // no change here.
      EXPECT_EQ(run.output, HelpText(false));
      break;
    case Out::kVersion:
      // Joined as adjacent literals, so QUARL_VERSION must be a string literal. The line ends in a
      // bare newline, unlike the run lines and reports, which end in CR LF.
      EXPECT_EQ(run.output, "quarl " QUARL_VERSION "\n");
      break;
    case Out::kRunLines:
      EXPECT_TRUE(run.output.starts_with("QUARL by Quillbrook\r\n")) << run.output;
      break;
    case Out::kReport:  // a failure before the banner
      EXPECT_TRUE(run.output.starts_with(std::string(78, '=') + "\r\n* ERROR:  ")) << run.output;
      break;
    case Out::kUsageScreen:
      // Stricter than kReport, whose prefix this screen would also match: the number 0 and its
      // words tell a missing name from other failures.
      EXPECT_TRUE(run.output.starts_with(std::string(78, '=') + "\r\n* ERROR:  0 -- No file "))
          << run.output;
      break;
  }
  // The whole directory is compared, so a file left behind by a refused or failed run fails the
  // row as surely as a missing bulletin does.
  std::vector<std::string> files = c.written;
  files.insert(files.end(), {"ACTIVITY.LOG", "QUARL.CFG"});
  // Vectors compare in order, and rows name their files as is handy. In byte order "-BULL.BBS"
  // goes before "ACTIVITY.LOG", and "run.log" after "QUARL.CFG".
  std::sort(files.begin(), files.end());
  EXPECT_EQ(ListDir(dir.path()), files);
  // Has to come before `written[0]` is read: rows for help, version and errors have an empty
  // `written`.
  if (c.listed.empty()) return;
  // "BULL.BBS" gives "BULL" and "-.BBS" gives "-"; the base then serves for both the .BBS and the
  // .SCR file.
  const std::string base = c.written[0].substr(0, c.written[0].size() - 4);
  const std::string plain = ReadFile(dir / (base + ".BBS"));
  // The date must stand alone on its line. 35 blanks before its eight characters centre it in 78
  // columns (35 + 8 + 35).
  EXPECT_NE(plain.find("\r\n" + std::string(35, ' ') + Listed(c.listed) + "\r\n"),
            std::string::npos)
      << plain;
  // Tests the row's own text, not the date it resolves to, so rows with "today" or "yesterday" are
  // held to the date line alone.
  if (c.listed == testing_util::kSampleDate) {
    EXPECT_EQ(ReadFile(dir / (base + ".SCR")), testing_util::OwnSampleFixture("BULLETIN.SCR.txt"));
    EXPECT_EQ(plain, testing_util::OwnSampleFixture("BULLETIN.BBS.txt"));
  }
}

const std::vector<std::string> kBull = {"BULL.BBS", "BULL.SCR"};

// For a command line refused before any work: status 2, one line on standard error, nothing on
// standard output and no new file. `what` carries neither the program's name nor the usage, which
// are added here.
CommandLineRun Wrong(std::vector<std::string> args, const std::string& what) {
  return {std::move(args), 2, "quarl: " + what + kUsage, Out::kNothing, {}};
}
// The option is given apart from `args` because which one is named is part of the check: "--bogus
// --help" must name "--bogus", and "-hx" is named whole.
CommandLineRun Unknown(std::vector<std::string> args, const std::string& option) {
  return Wrong(std::move(args), "unknown option '" + option + "'");
}
// The date is the text as typed, even when it looks like an option: "--date --help" expects
// "--help" to be refused as a date.
CommandLineRun Invalid(std::vector<std::string> args, const std::string& date) {
  return Wrong(std::move(args), "invalid date '" + date + kInvalid);
}
// `names` counts what is left once the options are taken out. For "-- --" it is 1, since the first
// ends the options and the second is a name. No names at all is not a case for this helper; those
// rows use kNoFile.
CommandLineRun Count(std::vector<std::string> args, int names) {
  return Wrong(std::move(args), "expected two names, the activity log and the bulletin, but got " +
                                    std::to_string(names));
}
// A run that succeeds with -q or --quiet: the bulletins are checked as for Listing, but standard
// output must stay empty.
CommandLineRun Quietly(std::vector<std::string> args, std::string listed,
                       std::vector<std::string> written = kBull) {
  return {std::move(args), 0, "", Out::kNothing, std::move(written), std::move(listed)};
}
// A run that succeeds and prints its run lines. `written` needs giving only when the bulletin is
// not "bull" or when more files appear.
CommandLineRun Listing(std::vector<std::string> args, std::string listed,
                       std::vector<std::string> written = kBull) {
  return {std::move(args), 0, "", Out::kRunLines, std::move(written), std::move(listed)};
}

// Rows are known to GoogleTest by their position, so one put in the middle renumbers those after
// it. The expected output also tells how far a failed run got: a missing log comes after the
// banner (kRunLines), a missing configuration before it (kReport).
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineRunTest,
    testing::Values(
        // --date before, between and after the operands, in each form.
        Listing({"--date", "12-23-26", "activity.log", "bull"}, "12-23-26"),
        Listing({"activity.log", "--date", "12-23-26", "bull"}, "12-23-26"),
        Listing({"activity.log", "bull", "--date", "12-23-26"}, "12-23-26"),
        Listing({"--date=12-23-26", "activity.log", "bull"}, "12-23-26"),
        Listing({"--date", "2026-12-23", "activity.log", "bull"}, "12-23-26"),
        Listing({"--date=2026-12-23", "activity.log", "bull"}, "12-23-26"),
        Listing({"--date", "today", "activity.log", "bull"}, "today"),
        Listing({"--date=yesterday", "activity.log", "bull"}, "yesterday"),
        Listing({"activity.log", "bull"}, "today"),
        // The last --date counts; any real day may be listed.
        Listing({"--date", "12-23-26", "--date", "12-22-26", "activity.log", "bull"}, "12-22-26"),
        Listing({"--date", "02-29-24", "activity.log", "bull"}, "02-29-24"),
        Listing({"--date", "2000-02-29", "activity.log", "bull"}, "02-29-00"),
        Listing({"--date", "02-29-96", "activity.log", "bull"}, "02-29-96"),
        // Dates that are none.
        Invalid({"--date", "02-29-25", "activity.log", "bull"}, "02-29-25"),
        Invalid({"--date", "1900-02-29", "activity.log", "bull"}, "1900-02-29"),
        Invalid({"activity.log", "bull", "--date", "13-45-26"}, "13-45-26"),
        Invalid({"--date", "3-5-26", "activity.log", "bull"}, "3-5-26"),
        Invalid({"--date", "TODAY", "activity.log", "bull"}, "TODAY"),
        Invalid({"--date=", "activity.log", "bull"}, ""),
        Invalid({"--date", "--help", "activity.log", "bull"}, "--help"),
        Wrong({"activity.log", "bull", "--date"}, "option '--date' needs a date"),
        Wrong({"--date"}, "option '--date' needs a date"),
        // Options that are none: nothing read, nothing written.
        Unknown({"activity.log", "bulletin", "--dry-run"}, "--dry-run"),
        Unknown({"--hlep"}, "--hlep"), Unknown({"-v"}, "-v"), Unknown({"-hx"}, "-hx"),
        Unknown({"--HELP"}, "--HELP"), Unknown({"--bogus", "--help"}, "--bogus"),
        Unknown({"--dat", "12-23-26", "activity.log", "bull"}, "--dat"),
        // The help and the version wherever they stand, the first deciding.
        CommandLineRun{{"--help"}, 0, "", Out::kHelp, {}},
        CommandLineRun{{"-h"}, 0, "", Out::kHelp, {}},
        CommandLineRun{{"-h", "bull"}, 0, "", Out::kHelp, {}},
        CommandLineRun{{"--help", "--bogus"}, 0, "", Out::kHelp, {}},
        CommandLineRun{{"activity.log", "bull", "--version"}, 0, "", Out::kVersion, {}},
        // "--" ends the options; "-" alone is a name.
        Listing({"--date", "12-23-26", "--", "activity.log", "-bull"}, "12-23-26",
                {"-BULL.BBS", "-BULL.SCR"}),
        Listing({"activity.log", "--", "--date"}, "today", {"--DATE.BBS", "--DATE.SCR"}),
        Listing({"--date", "12-23-26", "activity.log", "-"}, "12-23-26", {"-.BBS", "-.SCR"}),
        CommandLineRun{{"-", "bull"},
                       53,
                       "quarl: -: No such file or directory (error 53)\n",
                       Out::kRunLines,
                       {}},
        Count({"--", "--"}, 1),
        // What is left is the command line as before.
        CommandLineRun{{"--"}, 2, kNoFile, Out::kUsageScreen, {}},
        CommandLineRun{{"--date", "12-23-26"}, 2, kNoFile, Out::kUsageScreen, {}},
        // Two names or none: nothing read or written for one or three.
        Count({"--date", "12-23-26", "activity.log bull"}, 1),
        Count({"--date", "12-23-26", "activity.log", "bull", "more"}, 3),
        Count({"activity.log"}, 1), Count({"-q", "activity.log"}, 1),
        Count({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}, 12),
        // "/?" is the help on Windows only; here it is a name.
        Count({"/?"}, 1),
        // Another configuration, quietly, with a run log.
        CommandLineRun{{"--config", "q.cfg", "activity.log", "bull"},
                       53,
                       "quarl: q.cfg: No such file or directory (error 53)\n",
                       Out::kReport,
                       {}},
        Listing({"--config=quarl.cfg", "activity.log", "bull", "--date", "12-23-26"}, "12-23-26"),
        Quietly({"-q", "--date", "12-23-26", "activity.log", "bull"}, "12-23-26"),
        Quietly({"activity.log", "--quiet", "bull", "--date=12-23-26"}, "12-23-26"),
        Quietly({"-q", "--log", "run.log", "--date", "12-23-26", "activity.log", "bull"},
                "12-23-26", {"BULL.BBS", "BULL.SCR", "run.log"}),
        CommandLineRun{{"-q", "activity.log", "nosuch/bull"},
                       76,
                       "quarl: nosuch/BULL.SCR: No such file or directory (error 76)\n",
                       Out::kNothing,
                       {}},
        Wrong({"activity.log", "bull", "--config"}, "option '--config' needs a file name"),
        Wrong({"--log"}, "option '--log' needs a file name"),
        Unknown({"-qx", "activity.log", "bull"}, "-qx")));

}  // namespace
}  // namespace quarl
