/*
 * Checks the reading of a configuration file and the exclusion test made from what was read. Most
 * tests put a whole file in a StringSource, read it through a LineReader with ReadConfiguration,
 * and compare both the Configuration and the exact bytes echoed to a stream console over a
 * StringSink. That console buffers its text, so Finish must come before the sink is looked at. The
 * exclusion tests fill a Configuration by hand instead and ask Excludes, which builds a new
 * ExclusionTest at each call. Failures are checked by number and, in one test, by file and wording
 * too.
 */
#include "config.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "byte_io.h"
#include "checks_test_util.h"
#include "config_test_util.h"
#include "error.h"
#include "report_test_util.h"

namespace quarl {
namespace {

using testing_util::BulletinFiles;
using testing_util::ErrorOf;
using testing_util::Excludes;

constexpr std::string_view kLogPath = "LOG.TXT ";  // the command line's blank stays on it
// The expected text in RunLines spells out BULL.SCR and BULL.BBS, so a change here must be made
// there as well.
constexpr std::string_view kBase = "BULL";

// The console lines every read shows before the areas, with a board name.
std::string RunLines(std::string_view bbs_name) {
  // An empty name still gets its line, with nothing behind the colon and blank. The blank before
  // the line end after LOG.TXT is the one kLogPath carries.
  return "QUARL by Quillbrook\r\nBBS NAME   : " + std::string(bbs_name) +
         "\r\nSCANNING   : LOG.TXT \r\nWRITING TO : BULL.SCR and BULL.BBS\r\n";
}

// The fields are filled by position in the table below, so their order here is the order of the
// values in each row.
struct ConfigCase {
  const char* name;
  // The raw bytes of the file, with its line ends, Ctrl-Z and byte order mark as they would be on
  // disk.
  std::string file;
  std::string bbs_name;
  std::vector<std::string> exclusions;
  // False when the file ends after the name line, even if that line has its line end; a second
  // line sets it, be it empty.
  bool active;
  std::string console;  // what the redirected console receives
};

// Lets the test framework show a failing case by its name rather than by the contents of its
// fields.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

// Must stay above kConfigCases, which copies it while the file's globals are set up: within one
// source file they are initialised from top to bottom.
const std::string kAllAreas = "Including all file areas.\r\n";

// The first line end decides the rules for the rest. After a lone LF, both LF and CR LF end a
// line; after CR LF a lone LF is text, so "ADULT\n[X]\n" behind a CR LF name is one entry of two
// LFs. Ctrl-Z ends the file wherever it stands. A line end closes its line without opening
// another: "ADULT\r\n" at the end gives one entry, and one more "\r\n" adds an empty one.
const ConfigCase kConfigCases[] = {
    {"OneLine", "MY BOARD", "MY BOARD", {}, false, RunLines("MY BOARD") + kAllAreas},
    {"OneLineWithLineEnd", "MY BOARD\r\n", "MY BOARD", {}, false, RunLines("MY BOARD") + kAllAreas},
    {"OneLineThenCtrlZ",
     "MY BOARD\r\n\x1a"
     "ADULT\r\n",
     "MY BOARD",
     {},
     false,
     RunLines("MY BOARD") + kAllAreas},
    {"CtrlZRightAfterTheName",
     "MY BOARD\x1a\r\nADULT",
     "MY BOARD",
     {},
     false,
     RunLines("MY BOARD") + kAllAreas},
    {"EmptyFirstLine",
     "\r\nADULT\r\n",
     "",
     {"ADULT"},
     true,
     RunLines("") + "EXCLUDING AREA: ADULT\r\n"},
    {"EmptyFirstLineAlone", "\r\n", "", {}, false, RunLines("") + kAllAreas},
    {"LfOnlyFileHasUnixLineEnds",
     "MY BOARD\nADULT\n[X]\n",
     "MY BOARD",
     {"ADULT", "[X]"},
     true,
     RunLines("MY BOARD") + "EXCLUDING AREA: ADULT\r\nEXCLUDING AREA: [X]\r\n"},
    {"LfFirstThenCrLf",
     "MY BOARD\nADULT\r\n[X]\r\n",
     "MY BOARD",
     {"ADULT", "[X]"},
     true,
     RunLines("MY BOARD") + "EXCLUDING AREA: ADULT\r\nEXCLUDING AREA: [X]\r\n"},
    {"CrLfFirstKeepsLaterLfsInTheLine",
     "MY BOARD\r\nADULT\n[X]\n",
     "MY BOARD",
     {"ADULT\n[X]\n"},
     true,
     RunLines("MY BOARD") + "EXCLUDING AREA: ADULT\n[X]\n\r\n"},
    {"LineEndAfterLastEntryGivesNoEmptyEntry",
     "MY BOARD\r\nADULT\r\n",
     "MY BOARD",
     {"ADULT"},
     true,
     RunLines("MY BOARD") + "EXCLUDING AREA: ADULT\r\n"},
    {"TwoLineEndsAtTheEndGiveOneEmptyEntry",
     "MY BOARD\r\nADULT\r\n\r\n",
     "MY BOARD",
     {"ADULT", ""},
     true,
     RunLines("MY BOARD") + "EXCLUDING AREA: ADULT\r\nEXCLUDING AREA: \r\n"},
    // A byte order mark first in the file is no part of the name; one
    // anywhere else, and the mark's first bytes alone, are bytes like any.
    {"ByteOrderMarkBeforeTheName",
     "\xEF\xBB\xBFMY BOARD\r\nADULT\r\n",
     "MY BOARD",
     {"ADULT"},
     true,
     RunLines("MY BOARD") + "EXCLUDING AREA: ADULT\r\n"},
    {"ByteOrderMarkBeforeANameOfUnixLines",
     "\xEF\xBB\xBFMY BOARD\n",
     "MY BOARD",
     {},
     false,
     RunLines("MY BOARD") + kAllAreas},
    {"OnlyTheFirstByteOrderMarkGoes",
     "\xEF\xBB\xBF\xEF\xBB\xBF"
     "B\r\n\xEF\xBB\xBF[X]\r\n",
     "\xEF\xBB\xBF"
     "B",
     {"\xEF\xBB\xBF[X]"},
     true,
     RunLines("\xEF\xBB\xBF"
              "B") +
         "EXCLUDING AREA: \xEF\xBB\xBF[X]\r\n"},
    {"AByteOrderMarkInsideTheNameStays",
     "MY\xEF\xBB\xBF BOARD\r\n",
     "MY\xEF\xBB\xBF BOARD",
     {},
     false,
     RunLines("MY\xEF\xBB\xBF BOARD") + kAllAreas},
    {"APartOfAByteOrderMarkStays",
     "\xEF\xBBMY BOARD\r\n",
     "\xEF\xBBMY BOARD",
     {},
     false,
     RunLines("\xEF\xBBMY BOARD") + kAllAreas},
    {"EntriesKeptAsTheyAre",
     "  Board  \r\nADULT \r\nadult\r\n\r\n[X]",
     "  Board  ",
     {"ADULT ", "adult", "", "[X]"},
     true,
     RunLines("  Board  ") +
         "EXCLUDING AREA: ADULT \r\nEXCLUDING AREA: adult\r\nEXCLUDING AREA: \r\n"
         "EXCLUDING AREA: [X]\r\n"},
};

class ConfigTableTest : public testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigTableTest, ReadsNameAndEntriesAndEchoesThem) {
  const ConfigCase& c = GetParam();
  StringSource source(c.file);
  LineReader reader(source);
  StringSink out;
  std::unique_ptr<Console> console = Console::ForStream(out);
  // No warning callback is passed, so blank entries are kept here without a word.
  Configuration config = ReadConfiguration(reader, *console, kLogPath, BulletinFiles(kBase));
  // The console holds its text back and does not write it when destroyed; without this call
  // out.data would still be empty.
  console->Finish();
  EXPECT_EQ(config.bbs_name, c.bbs_name);
  EXPECT_EQ(config.exclusions, c.exclusions);
  EXPECT_EQ(config.exclusion_active, c.active);
  EXPECT_EQ(out.data, c.console);
}

INSTANTIATE_TEST_SUITE_P(Files, ConfigTableTest, testing::ValuesIn(kConfigCases),
                         [](const testing::TestParamInfo<ConfigCase>& info) {
                           // The framework wants each name in a suite to be unique and without
                           // blanks or punctuation, hence the run-together names in the table.
                           return std::string(info.param.name);
                         });

// The parameter is the whole file, one in which no first line can be read.
class EmptyConfigTest : public testing::TestWithParam<std::string> {};

TEST_P(EmptyConfigTest, FailsWith62AfterTheBanner) {
  StringSource source(GetParam());
  LineReader reader(source);
  StringSink out;
  std::unique_ptr<Console> console = Console::ForStream(out);
  const int number =
      ErrorOf([&] { ReadConfiguration(reader, *console, kLogPath, BulletinFiles(kBase)); });
  console->Finish();
  EXPECT_EQ(number, err::kInputPastEnd);
  // The banner goes out before the first read, while the board, log and bulletin lines need the
  // name, so the failure leaves the banner alone on the console.
  EXPECT_EQ(out.data, "QUARL by Quillbrook\r\n");
}

// An empty file, and a line too long, say in words what was found.
TEST(ConfigTest, AFailureOfTheLineRulesSaysWhichLine) {
  // One console serves all the calls below; what it gathers is not compared, so it is never
  // finished.
  StringSink out;
  std::unique_ptr<Console> console = Console::ForStream(out);
  // Gives the failure as its number, a blank and its reason, or "none" when the file is read to
  // its end, so one comparison covers both.
  const auto reason_of = [&](const std::string& file) {
    StringSource source(file);
    // The name given to the reader is the one the failure must carry in file().
    LineReader reader(source, false, "QUARL.CFG");
    try {
      ReadConfiguration(reader, *console, kLogPath, BulletinFiles(kBase));
    } catch (const Error& failure) {
      EXPECT_EQ(failure.file(), "QUARL.CFG");
      return std::to_string(failure.number()) + " " + failure.reason();
    }
    return std::string("none");
  };
  EXPECT_EQ(reason_of(""), "62 the file is empty; its first line must name the board");
  EXPECT_EQ(reason_of("\x1a"
                      "BOARD\r\n"),
            "62 the file is empty; its first line must name the board");
  // One byte over the limit, and with no line end behind it: the length alone makes the line fail.
  EXPECT_EQ(reason_of(std::string(32767, 'x')), "5 line 1 is longer than 32,766 bytes");
  EXPECT_EQ(reason_of("B\r\n\r\nADULT\r\n" + std::string(32767, 'x') + "\r\n[X]\r\n"),
            "5 line 4 is longer than 32,766 bytes");
  // A line of exactly 32,766 bytes is still accepted, its line end not counted.
  EXPECT_EQ(reason_of("B\n" + std::string(32766, 'x') + "\n"), "none");
}

// The third file has text behind its Ctrl-Z, which must make no difference.
INSTANTIATE_TEST_SUITE_P(Files, EmptyConfigTest,
                         testing::Values(std::string(), std::string("\x1a"),
                                         std::string("\x1a"
                                                     "BOARD\r\n")));

TEST(ConfigTest, MoreThan99Entries) {
  // The file, the expected echo and the expected entries grow in the same loop, so order is
  // checked along with number.
  std::string file = "BOARD\r\n";
  std::string shown = RunLines("BOARD");
  std::vector<std::string> entries;
  for (int i = 1; i <= 150; ++i) {
    entries.push_back("AREA" + std::to_string(i));
    file += entries.back() + "\r\n";
    shown += "EXCLUDING AREA: " + entries.back() + "\r\n";
  }
  StringSource source(file);
  LineReader reader(source);
  StringSink out;
  std::unique_ptr<Console> console = Console::ForStream(out);
  Configuration config = ReadConfiguration(reader, *console, kLogPath, BulletinFiles(kBase));
  console->Finish();
  EXPECT_EQ(config.exclusions, entries);
  EXPECT_TRUE(config.exclusion_active);
  EXPECT_EQ(out.data, shown);
  EXPECT_TRUE(Excludes(config, "x AREA150 y"));
}

struct ExcludesCase {
  std::vector<std::string> entries;
  std::string line;
  bool excluded;
};

// The entries, then the line: {"ADULT"} in "10:01 * File [ADULT.ZIP] downloaded".
void PrintTo(const ExcludesCase& c, std::ostream* os) {
  *os << "{";
  // A comma goes before each entry but the first.
  for (size_t i = 0; i < c.entries.size(); ++i)
    *os << (i > 0 ? ", " : "") << testing_util::Escaped(c.entries[i]);
  *os << "} in " << testing_util::Escaped(c.line);
}

class ExcludesTest : public testing::TestWithParam<ExcludesCase> {};

TEST_P(ExcludesTest, SearchesTheWholeLine) {
  const ExcludesCase& c = GetParam();
  Configuration config;
  config.exclusions = c.entries;
  // Set by hand, since no file is read here; without it the entries would be passed over and each
  // case would come out false.
  config.exclusion_active = true;
  EXPECT_EQ(Excludes(config, c.line), c.excluded);
}

// An entry is searched for byte by byte: case counts, brackets are plain text, and so is a
// trailing blank, which is why "ADULT " misses "ADULT.ZIP" but is found in "ADULT games". One
// matching entry is enough. An empty entry occurs in "x" but not in an empty line.
INSTANTIATE_TEST_SUITE_P(
    Entries, ExcludesTest,
    testing::Values(ExcludesCase{{"ADULT"}, "10:01 * File [XADULTX.ZIP] downloaded", true},
                    ExcludesCase{{"ADULT"}, "10:01 * File [adult.zip] downloaded", false},
                    ExcludesCase{{"ADULT "}, "10:01 * File [ADULT.ZIP] downloaded", false},
                    ExcludesCase{{"ADULT "}, "from area ADULT games", true},
                    ExcludesCase{{"[X]"}, "10:01 * File [A.ZIP] downloaded [X]", true},
                    ExcludesCase{{"[X]"}, "10:01 * File [A.ZIP] downloaded [x]", false},
                    ExcludesCase{{"NONE", "[B]"}, "10:01 * File [A.ZIP] downloaded [B]", true},
                    ExcludesCase{{"NONE", "[B]"}, "10:01 * File [A.ZIP] downloaded [C]", false},
                    ExcludesCase{{""}, "x", true}, ExcludesCase{{""}, "", false},
                    ExcludesCase{{}, "anything", false}));

TEST(ConfigTest, NothingExcludedWhileNotActive) {
  Configuration config;
  // Both entries would occur in the line below, so only the flag, false by default, keeps it from
  // being excluded.
  config.exclusions = {"", "A"};
  EXPECT_FALSE(Excludes(config, "A line with A"));
  Configuration many;
  for (int i = 0; i < 50; ++i) many.exclusions.push_back("AREA" + std::to_string(i));
  EXPECT_FALSE(Excludes(many, "x AREA7 y"));
  // Takes effect on the next question, as Excludes makes its set of entries anew from the
  // configuration it is given.
  many.exclusion_active = true;
  Configuration copy = many;  // a copy tests its own entries
  EXPECT_TRUE(Excludes(copy, "x AREA7 y"));
  // Each entry has a digit right after AREA, so AREA followed by a blank matches none of them.
  EXPECT_FALSE(Excludes(copy, "x AREA y"));
}

// A blank entry is kept and leaves out every transfer, as it always has;
// each one is warned of, as it is read.
struct BlankEntryCase {
  const char* name;
  std::string file;
  std::vector<int> warned;  // the line numbers, the board name being line 1
};

void PrintTo(const BlankEntryCase& c, std::ostream* os) { *os << c.name; }

class BlankEntryTest : public testing::TestWithParam<BlankEntryCase> {};

TEST_P(BlankEntryTest, IsKeptAndWarnedOfByItsLine) {
  const BlankEntryCase& c = GetParam();
  StringSource source(c.file);
  LineReader reader(source);
  StringSink out;
  std::unique_ptr<Console> console = Console::ForStream(out);
  std::vector<std::string> warnings;
  std::vector<size_t> areas_shown;  // how many area lines the console had at each warning
  const Configuration config = ReadConfiguration(
      reader, *console, kLogPath, BulletinFiles(kBase), [&](std::string_view line) {
        warnings.emplace_back(line);
        // Brings the buffered area lines into out.data in the middle of the read, so that they can
        // be counted; reading goes on afterwards with the same console.
        console->Finish();
        size_t areas = 0;
        for (size_t at = out.data.find("EXCLUDING AREA: "); at != std::string::npos;
             at = out.data.find("EXCLUDING AREA: ", at + 1))
          ++areas;
        areas_shown.push_back(areas);
      });
  std::vector<std::string> expected;
  for (int line : c.warned) {
    expected.push_back("quarl: warning: QUARL.CFG: line " + std::to_string(line) +
                       " is blank and leaves out every transfer\n");
  }
  EXPECT_EQ(warnings, expected);
  // Each as its line is read: after the area lines up to its own.
  for (size_t i = 0; i < areas_shown.size(); ++i)
    EXPECT_EQ(areas_shown[i], static_cast<size_t>(c.warned[i] - 1)) << i;
  // The entries are what they were without the warnings.
  StringSource again(c.file);
  LineReader reader_again(again);
  StringSink out_again;
  std::unique_ptr<Console> quiet = Console::ForStream(out_again);
  // The same file read without a callback, so that warning is shown to change neither the entries
  // nor the flag.
  const Configuration unwarned =
      ReadConfiguration(reader_again, *quiet, kLogPath, BulletinFiles(kBase));
  EXPECT_EQ(config.exclusions, unwarned.exclusions);
  EXPECT_EQ(config.exclusion_active, unwarned.exclusion_active);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BlankEntryTest,
    testing::Values(BlankEntryCase{"LastLineBlankUnix", "Board\n[R]\nADULT\n\n", {4}},
                    BlankEntryCase{"BlankInTheMiddle", "Board\r\n[R]\r\n\r\nADULT\r\n", {3}},
                    BlankEntryCase{"OnlyBlanks", "Board\r\n   \r\n", {2}},
                    BlankEntryCase{"TwoOfThem", "Board\r\n\r\n[R]\r\n \r\n", {2, 4}},
                    BlankEntryCase{"LastLineWithoutLineEnd", "Board\r\n[R]\r\n ", {3}},
                    BlankEntryCase{"ATabIsNoBlank", "Board\r\n\t\r\n", {}},
                    BlankEntryCase{"TextAmongBlanks", "Board\r\n ADULT \r\n", {}},
                    BlankEntryCase{"TheBoardNameMayBeEmpty", "\r\n[R]\r\n", {}},
                    BlankEntryCase{"NoEntryAtAll", "Board\r\n", {}},
                    // By DOS rules a lone LF is in the line: lines 2 and 3.
                    BlankEntryCase{"LinesAsTheyAreRead", "Board\r\nA\nB\r\n\r\n", {3}}),
    [](const testing::TestParamInfo<BlankEntryCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace quarl
