#include "config.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "error.h"
#include "io.h"
#include "test_util.h"

namespace quarl {
namespace {

using testing_util::ErrorOf;

constexpr std::string_view kLogPath = "LOG.TXT ";  // the command line's blank stays on it
constexpr std::string_view kBase = "BULL";

// The console lines every read shows before the areas, with a board name.
std::string RunLines(std::string_view bbs_name) {
  return "QUARL by Quillbrook\r\nBBS NAME   : " + std::string(bbs_name) +
         "\r\nSCANNING   : LOG.TXT \r\nWRITING TO : BULL.SCR and BULL.BBS\r\n";
}

struct ConfigCase {
  const char* name;
  std::string file;
  std::string bbs_name;
  std::vector<std::string> exclusions;
  bool active;
  std::string console;  // what the redirected console receives
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

const std::string kAllAreas = "Including all file areas.\r\n";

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
  Configuration config = ReadConfiguration(reader, *console, kLogPath, kBase);
  console->Finish();
  EXPECT_EQ(config.bbs_name, c.bbs_name);
  EXPECT_EQ(config.exclusions, c.exclusions);
  EXPECT_EQ(config.exclusion_active, c.active);
  EXPECT_EQ(out.data, c.console);
}

INSTANTIATE_TEST_SUITE_P(Files, ConfigTableTest, testing::ValuesIn(kConfigCases),
                         [](const testing::TestParamInfo<ConfigCase>& info) {
                           return std::string(info.param.name);
                         });

class EmptyConfigTest : public testing::TestWithParam<std::string> {};

TEST_P(EmptyConfigTest, FailsWith62AfterTheBanner) {
  StringSource source(GetParam());
  LineReader reader(source);
  StringSink out;
  std::unique_ptr<Console> console = Console::ForStream(out);
  const int number = ErrorOf([&] { ReadConfiguration(reader, *console, kLogPath, kBase); });
  console->Finish();
  EXPECT_EQ(number, err::kInputPastEnd);
  EXPECT_EQ(out.data, "QUARL by Quillbrook\r\n");
}

INSTANTIATE_TEST_SUITE_P(Files, EmptyConfigTest,
                         testing::Values(std::string(), std::string("\x1a"),
                                         std::string("\x1a"
                                                     "BOARD\r\n")));

TEST(ConfigTest, MoreThan99Entries) {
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
  Configuration config = ReadConfiguration(reader, *console, kLogPath, kBase);
  console->Finish();
  EXPECT_EQ(config.exclusions, entries);
  EXPECT_TRUE(config.exclusion_active);
  EXPECT_EQ(out.data, shown);
  EXPECT_TRUE(config.Excludes("x AREA150 y"));
}

struct ExcludesCase {
  std::vector<std::string> entries;
  std::string line;
  bool excluded;
};

// The entries, then the line: {"ADULT"} in "10:01 * File [ADULT.ZIP] downloaded".
void PrintTo(const ExcludesCase& c, std::ostream* os) {
  *os << "{";
  for (size_t i = 0; i < c.entries.size(); ++i)
    *os << (i > 0 ? ", " : "") << testing_util::Escaped(c.entries[i]);
  *os << "} in " << testing_util::Escaped(c.line);
}

class ExcludesTest : public testing::TestWithParam<ExcludesCase> {};

TEST_P(ExcludesTest, SearchesTheWholeLine) {
  const ExcludesCase& c = GetParam();
  Configuration config;
  config.exclusions = c.entries;
  config.exclusion_active = true;
  EXPECT_EQ(config.Excludes(c.line), c.excluded);
}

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

// Whether the text occurs in the line, as plainly as it can be said.
bool PlainlyContains(std::string_view line, std::string_view text) {
  return text.empty() ? !line.empty() : line.find(text) != std::string_view::npos;
}

struct ContainsCase {
  std::string text;
  std::string line;
  bool contains;
};

class ContainsTest : public testing::TestWithParam<ContainsCase> {};

TEST_P(ContainsTest, LineContainsAndTheFinderAgree) {
  const ContainsCase& c = GetParam();
  EXPECT_EQ(LineContains(c.line, c.text), c.contains);
  EXPECT_EQ(TextFinder(c.text).In(c.line), c.contains);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, ContainsTest,
    testing::Values(
        ContainsCase{"[1000]", "00.34 SYSOP QUILLBROOK [1000] Logged on locally 12-23-26", true},
        ContainsCase{"[1000]", "00.34 WALTER ALDERTON [100] Logged on at 9600 bps 12-23-26", false},
        // first, second and last byte in place, a middle one not
        ContainsCase{"[1000]", "00.34 SYSOP QUILLBROOK [1090] Logged on locally 12-23-26", false},
        ContainsCase{"[1000]", "[1000]", true}, ContainsCase{"[1000]", "[1000", false},
        // the text in the last place of lines around the lengths the groups change at
        ContainsCase{"[1000]", std::string(15, '.') + "[1000]", true},
        ContainsCase{"[1000]", std::string(58, '.') + "[1000]", true},
        ContainsCase{"[1000]", std::string(59, '.') + "[1000]", true},
        ContainsCase{"[1000]", std::string(200, '.') + "[1000]", true},
        ContainsCase{"[1000]", std::string(200, '[') + "1000]", true},
        ContainsCase{"[X]", "00.38 * File [DOOMVGA.DOC] d [F] Text Files", false},
        ContainsCase{"[X]", "00.38 * File [DOOMVGA.DOC] d [X] Text Files", true},
        ContainsCase{"aa", std::string(40, 'a'), true},
        ContainsCase{"aab", "aaaaaaaaaaaaaaaaab", true},
        ContainsCase{"\0\xff"s, std::string(30, '\xff') + "\0\xff"s, true},
        ContainsCase{"\0\xff"s, std::string(30, '\0') + "\xff\0"s, true},
        ContainsCase{"\xff\0"s, std::string(30, '\xff') + "\xfe\0"s, false},
        ContainsCase{"", "x", true}, ContainsCase{"", "", false}, ContainsCase{"x", "", false},
        ContainsCase{"abc", "ab", false}));

// The finder tests sixteen places at a time and moves groups back at the end
// of a line: it must give what the plain rule gives for the text at every
// place of lines of many lengths, on every byte value, and for the near
// misses where all but one byte of the text stand.
TEST(TextFinderTest, AgreesWithThePlainRuleEverywhere) {
  std::vector<size_t> every_length;
  for (size_t length = 0; length <= 90; length += (length < 72 ? 1 : 9)) {
    every_length.push_back(length);
  }
  const std::vector<size_t> some_lengths = {0, 2, 3, 16, 17, 18, 33, 63, 64, 65, 66, 67, 80};
  std::vector<std::pair<std::string, const std::vector<size_t>*>> texts;
  for (const std::string& text : {"[1000]"s, "[X]"s, "BETA"s, "Desc:"s, "Signed off"s, "ab"s, "aa"s,
                                  "a"s, ""s, std::string(20, 'z')}) {
    texts.push_back({text, &every_length});
  }
  for (int value = 0; value < 256; ++value) {
    texts.push_back({{static_cast<char>(value), 'q'}, &some_lengths});
    texts.push_back({{'[', static_cast<char>(value), ']'}, &some_lengths});
  }
  for (const auto& [text, lengths] : texts) {
    const TextFinder finder(text);
    for (size_t length : *lengths) {
      for (const char fill :
           {'.', text.empty() ? '.' : text.front(), text.empty() ? '.' : text.back()}) {
        const std::string blank(length, fill);
        ASSERT_EQ(finder.In(blank), PlainlyContains(blank, text)) << text << " in " << blank;
        for (size_t place = 0; place + text.size() <= length; ++place) {
          std::string line = blank;
          line.replace(place, text.size(), text);
          // (the empty text is in every line but the empty one)
          ASSERT_EQ(finder.In(line), !line.empty()) << text << " at " << place << " of " << length;
          for (size_t miss = 0; miss < text.size(); ++miss) {
            std::string near = line;
            near[place + miss] = static_cast<char>(near[place + miss] ^ 0x40);
            ASSERT_EQ(finder.In(near), PlainlyContains(near, text))
                << text << " missed at " << miss << ", place " << place << " of " << length;
          }
        }
      }
    }
  }
}

TEST(TextFinderTest, FindsEveryByteValueAmongAllOthers) {
  std::string all;
  for (int value = 0; value < 256; ++value) all += static_cast<char>(value);
  for (int value = 0; value < 255; ++value) {
    const std::string pair = {static_cast<char>(value), static_cast<char>(value + 1)};
    EXPECT_TRUE(TextFinder(pair).In(all)) << value;
    const std::string swapped = {pair[1], pair[0]};
    EXPECT_FALSE(TextFinder(swapped).In(all)) << value;
  }
}

TEST(ConfigTest, NothingExcludedWhileNotActive) {
  Configuration config;
  config.exclusions = {"", "A"};
  EXPECT_FALSE(config.Excludes("A line with A"));
}

}  // namespace
}  // namespace quarl
