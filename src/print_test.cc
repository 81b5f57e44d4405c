/*
 * Checks the text-writing functions on two kinds of target: a file target, whose lines end in CR
 * LF and are never broken, and a made-up console of 80 columns, where an item that does not fit
 * starts the next line. Bytes go from a Write function through the target into a sink or string
 * that keeps them, so the checks compare exact bytes, colour sequences included. The parameterised
 * suites share one shape: a case struct holds a name, the input and what must come out, and one
 * test body runs over the list. Refused input is caught by ErrorOf and compared with error 5.
 */
#include "print.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "byte_io.h"
#include "checks_test_util.h"
#include "error.h"

namespace quarl {
namespace {

using testing_util::ErrorOf;

// Runs `write` on a fresh file target and returns every byte it passed on.
std::string FileBytes(const std::function<void(PrintTarget&)>& write) {
  StringSink sink;
  FileTarget target(sink);
  write(target);
  // Read while the target still lives, so this counts on a target passing its bytes on in the call
  // that writes them, not when it is destroyed.
  return sink.data;
}

// ---- the column of a file line ----

struct ColumnCase {
  const char* name;
  std::string bytes;
  // Columns used so far, not the position of the next byte: 3 after "abc", whose next byte lands
  // in column 4.
  int column;
};

// gtest finds this through the namespace of ColumnCase and prints the name for a failed case;
// without it the message would dump the object's raw bytes.
void PrintTo(const ColumnCase& c, std::ostream* os) { *os << c.name; }

class TextFileColumn : public testing::TestWithParam<ColumnCase> {};

TEST_P(TextFileColumn, CountsPrintableBytesOnly) {
  StringSink sink;
  FileTarget target(sink);
  target.Put(GetParam().bytes);
  EXPECT_EQ(target.column(), GetParam().column);
  EXPECT_EQ(sink.data, GetParam().bytes);  // passed on unchanged
}

// ControlBytes gives its length because its last byte is zero, which a C string would lose. The
// lambda's names become part of the test names, so they must differ within the suite and hold no
// blanks or hyphens.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileColumn,
    testing::Values(ColumnCase{"Empty", "", 0}, ColumnCase{"Ascii", "abc", 3},
                    // ESC takes no column, the six bytes "[1;36m" do.
                    ColumnCase{"CyanSequence", "\x1b[1;36m", 6},
                    ColumnCase{"CyanThenText", "\x1b[1;36mAB", 8},
                    // Bytes 128..255 count like any other printable byte.
                    ColumnCase{"HighBytes", "\xC4\xC4\xCD\xFF\x80", 5},
                    // The arrow triangle 16 and other control bytes count nothing.
                    ColumnCase{"ControlBytes", std::string("\x10\x01\x1f\x0a\x00", 5), 0},
                    ColumnCase{"CrResets", "abcdef\rxy", 2}, ColumnCase{"CrAtEnd", "abc\r", 0},
                    ColumnCase{"Blank", " ", 1}),
    [](const auto& info) { return info.param.name; });

TEST(TextFile, EndLineWritesCrLfAndResetsTheColumn) {
  StringSink sink;
  FileTarget target(sink);
  WriteText(target, "abc");
  EndLine(target);
  EXPECT_EQ(target.column(), 0);
  WriteText(target, "d");
  EndLine(target);
  EXPECT_EQ(sink.data, "abc\r\nd\r\n");
  EXPECT_EQ(target.width(), 255);
}

// A sink that takes three pieces at once while they fit in its room, and
// notes every call: "W:" a Write, "A:" the pieces taken at once.
class RoomySink final : public ByteSink {
 public:
  explicit RoomySink(size_t room) : room_(room) {}
  void Write(std::string_view bytes) override {
    calls.push_back("W:" + std::string(bytes));
    data.append(bytes);
  }
  // All or nothing: a refusal notes no call and adds no byte, so the target can send the same
  // pieces again through Write without doubling them.
  bool WriteAtOnce(std::string_view a, std::string_view b, std::string_view c) override {
    if (a.size() + b.size() + c.size() > room_) return false;
    calls.push_back("A:" + std::string(a) + "|" + std::string(b) + "|" + std::string(c));
    data.append(a).append(b).append(c);
    return true;
  }
  std::vector<std::string> calls;
  std::string data;

 private:
  // A limit for one call, not a store that runs down: with room 12 the 14 bytes of a first line
  // are refused and the 11 of the next still taken.
  size_t room_;
};

TEST(TextFile, ALineGoesOnAtOnceWhereItsSinkHasRoomElsePieceByPiece) {
  struct Case {
    size_t room;
    std::vector<std::string> calls;
  };
  // The first line is 7 bytes of colour, 5 of text and 2 of line end, 14 in all; the second is 9
  // and 2, so 11. Room 100 takes both, 12 the second alone and 3 neither. Piece by piece, the
  // empty middle piece of the second line is left out.
  const Case cases[] = {
      {100, {"A:\x1b[1;36m|WILMA|\r\n", "A:* AB   d ||\r\n", "W:x"}},
      {12, {"W:\x1b[1;36m", "W:WILMA", "W:\r\n", "A:* AB   d ||\r\n", "W:x"}},
      {3, {"W:\x1b[1;36m", "W:WILMA", "W:\r\n", "W:* AB   d ", "W:\r\n", "W:x"}},
  };
  for (const Case& c : cases) {
    RoomySink sink(c.room);
    FileTarget target(sink);
    WriteLine(target, "\x1b[1;36m", "WILMA");
    EXPECT_EQ(target.column(), 0);
    WriteFormatted(target, "* \\  \\ & ", {"AB", "d"});
    EXPECT_EQ(target.column(), 0);
    WriteText(target, "x");
    EXPECT_EQ(target.column(), 1);
    EXPECT_EQ(sink.calls, c.calls) << "room " << c.room;
    EXPECT_EQ(sink.data, "\x1b[1;36mWILMA\r\n* AB   d \r\nx");
  }
}

TEST(TextFile, LongLineIsNeverBroken) {
  const std::string hundred(100, 'x');
  std::string bytes = FileBytes([&](PrintTarget& t) {
    WriteText(t, std::string(300, 'x'));
    EndLine(t);
    // Items that together run far past 255 columns stay on one line too.
    WriteText(t, hundred);
    WriteText(t, hundred);
    WriteText(t, hundred);
    WriteNumber(t, 7);
    EndLine(t);
  });
  EXPECT_EQ(bytes, std::string(300, 'x') + "\r\n" + std::string(300, 'x') + " 7 \r\n");
}

TEST(TextFile, EmptyTextWritesNothing) {
  StringSink sink;
  FileTarget target(sink);
  WriteText(target, "ab");
  WriteText(target, "");
  EXPECT_EQ(sink.data, "ab");
  EXPECT_EQ(target.column(), 2);
}

// ---- NumberText ----

struct NumberCase {
  const char* name;
  int64_t value;
  // The first byte is the sign's place, a blank for zero and above, and a blank follows the
  // digits.
  const char* text;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class TextNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(TextNumber, SignDigitsTrailingBlank) {
  EXPECT_EQ(NumberText(GetParam().value), GetParam().text);
  EXPECT_EQ(FileBytes([](PrintTarget& t) { WriteNumber(t, GetParam().value); }), GetParam().text);
}

// Smallest has no positive counterpart in int64_t, so code that negates the value before taking
// its digits would overflow there; FiveBillion shows that 32 bits are not the limit either.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextNumber,
    testing::Values(
        NumberCase{"Zero", 0, " 0 "}, NumberCase{"MinusOne", -1, "-1 "},
        NumberCase{"Five", 5, " 5 "}, NumberCase{"MinusThree", -3, "-3 "},
        NumberCase{"TwoHundred", 200, " 200 "}, NumberCase{"Ten", 10, " 10 "},
        // Beyond 16 bits nothing wraps.
        NumberCase{"Past16Bits", 32768, " 32768 "},
        NumberCase{"FiveBillion", 5000000000, " 5000000000 "},
        NumberCase{"Largest", std::numeric_limits<int64_t>::max(), " 9223372036854775807 "},
        NumberCase{"Smallest", std::numeric_limits<int64_t>::min(), "-9223372036854775808 "}),
    [](const auto& info) { return info.param.name; });

// ---- Blanks and RepeatChar ----

TEST(TextBuilders, BlanksAndRepeatChar) {
  EXPECT_EQ(Blanks(0), "");
  EXPECT_EQ(Blanks(3), "   ");
  EXPECT_EQ(RepeatChar(0, '-'), "");
  EXPECT_EQ(RepeatChar(4, '='), "====");
  EXPECT_EQ(RepeatChar(3, 196), "\xC4\xC4\xC4");
  EXPECT_EQ(RepeatChar(2, 0), std::string(2, '\0'));
}

TEST(TextBuilders, NegativeCountIsError5) {
  EXPECT_EQ(ErrorOf([] { Blanks(-1); }), 5);
  EXPECT_EQ(ErrorOf([] { RepeatChar(-1, '-'); }), 5);
  // The far end of the range guards against a check that first narrows the count: cut to 32 bits,
  // this value would be 0 and pass.
  EXPECT_EQ(ErrorOf([] { RepeatChar(std::numeric_limits<int64_t>::min(), 205); }), 5);
}

// ---- TabTo on a file ----

struct TabCase {
  const char* name;
  std::string before;  // written first, as one text
  // Counted from 1, while column_after counts the columns used, so reaching column n leaves n - 1.
  int64_t column;
  std::string written;  // what TabTo adds
  int column_after;
};

void PrintTo(const TabCase& c, std::ostream* os) { *os << c.name; }

class TextTabTo : public testing::TestWithParam<TabCase> {};

TEST_P(TextTabTo, WritesBlanksUpToTheColumn) {
  const TabCase& c = GetParam();
  StringSink sink;
  FileTarget target(sink);
  WriteText(target, c.before);
  TabTo(target, c.column);
  EXPECT_EQ(sink.data, c.before + c.written);
  EXPECT_EQ(target.column(), c.column_after);
}

// A tab to column n wants n - 1 columns used. ColumnPassed has 25 where 19 are wanted, so the line
// ends and 19 blanks follow; CurrentColumn has its 3 already. Columns below 1 act as column 1, so
// -5 writes nothing at the line start but ends a line holding "ab". The wrap-round leaves 255
// itself alone: 254 blanks, not none.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextTabTo,
    testing::Values(
        TabCase{"Column20OnEmptyLine", "", 20, std::string(19, ' '), 19},
        TabCase{"Column29", "", 29, std::string(28, ' '), 28},
        TabCase{"Column1WritesNothing", "", 1, "", 0},
        // The next byte would land in column 4 already.
        TabCase{"CurrentColumn", "abc", 4, "", 3}, TabCase{"AheadOnTheLine", "abc", 6, "  ", 5},
        // Column 20 passed: the line ends, then 19 blanks.
        TabCase{"ColumnPassed", std::string(25, 'x'), 20, "\r\n" + std::string(19, ' '), 19},
        TabCase{"OneColumnPassed", std::string(20, 'x'), 20, "\r\n" + std::string(19, ' '), 19},
        // Colour sequences take no column, so the tab still stands ahead.
        TabCase{"AfterColourSequence", "\x1b[1;36m", 10, "   ", 9},
        TabCase{"ZeroAtLineStart", "", 0, "", 0}, TabCase{"NegativeAtLineStart", "", -5, "", 0},
        TabCase{"NegativeMidLine", "ab", -5, "\r\n", 0},
        // Past the width of 255: 300 mod 255 = 45.
        TabCase{"PastTheWidth", "", 300, std::string(44, ' '), 44},
        TabCase{"ExactlyTheWidth", "", 255, std::string(254, ' '), 254}),
    [](const auto& info) { return info.param.name; });

// ---- WriteFormatted ----

struct FormatCase {
  const char* name;
  std::string format;
  std::vector<std::string> items;
  std::string line;  // without the CR LF
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class TextFormatted : public testing::TestWithParam<FormatCase> {};

TEST_P(TextFormatted, WritesOneWholeLine) {
  const FormatCase& c = GetParam();
  std::string bytes = FileBytes([&](PrintTarget& t) {
    // The items go in as a braced list, whose length is fixed in the source, so each count needs a
    // call written out. A case with another count needs its own branch here.
    switch (c.items.size()) {
      case 1:
        WriteFormatted(t, c.format, {c.items[0]});
        break;
      case 2:
        WriteFormatted(t, c.format, {c.items[0], c.items[1]});
        break;
      case 3:
        WriteFormatted(t, c.format, {c.items[0], c.items[1], c.items[2]});
        break;
      case 5:
        WriteFormatted(t, c.format, {c.items[0], c.items[1], c.items[2], c.items[3], c.items[4]});
        break;
      default:
        FAIL() << "no call for " << c.items.size() << " items";
    }
  });
  EXPECT_EQ(bytes, c.line + "\r\n");
}

// A backslash, 11 blanks and a backslash: 13 columns; and the same between
// "<" and ">".
const std::string kField13 = "\\           \\";
const std::string kBracketedField13 = "<\\           \\>";

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFormatted,
    testing::Values(
        FormatCase{"Field13With12Bytes", kBracketedField13, {"ABCDEFGH.ZIP"}, "<ABCDEFGH.ZIP >"},
        FormatCase{"Field13With13Bytes", kBracketedField13, {"ABCDEFGHI.ZIP"}, "<ABCDEFGHI.ZIP>"},
        FormatCase{"Field13With14Bytes", kBracketedField13, {"ABCDEFGHIJ.ZIP"}, "<ABCDEFGHIJ.ZI>"},
        FormatCase{"Field13Empty", kBracketedField13, {""}, "<             >"},
        // k = 0: a field of two columns.
        FormatCase{"TwoBackslashes", "<\\\\>", {"abc"}, "<ab>"},
        FormatCase{"TwoBackslashesShort", "<\\\\>", {"a"}, "<a >"},
        FormatCase{"AmpersandWhole",
                   "<&>",
                   {std::string(300, 'q')},
                   std::string("<").append(300, 'q').append(">")},
        FormatCase{"AmpersandEmpty", "* & *", {""}, "*  *"},
        FormatCase{"EndsInBlank", "& ", {"Uploaded"}, "Uploaded "},
        FormatCase{"OnlyAField", "&", {"x"}, "x"},
        // Bytes inside the backslashes that are not blanks make them literals.
        FormatCase{"BackslashLiteral", "\\ x\\&", {"y"}, "\\ x\\y"},
        FormatCase{"UnclosedBackslash", "&\\  ", {"y"}, "y\\  "},
        FormatCase{"PlainTransfer",
                   "* " + kField13 + "  & ",
                   {"QUARL.ZIP", "Downloaded"},
                   "* QUARL.ZIP      Downloaded "},
        FormatCase{"ColourTransfer",
                   "&* &" + kField13 + "  & & ",
                   {"\x1b[1;37m", "\x1b[1;33m", "NOTES.TXT", "\x1b[1;31m", "Uploaded"},
                   "\x1b[1;37m* \x1b[1;33mNOTES.TXT      \x1b[1;31m Uploaded "},
        // Not the program's use: a second round of the format, and a stop
        // before the first field that has no item.
        FormatCase{"MoreItemsReuseTheFormat", "<&>", {"a", "b"}, "<a><b>"},
        FormatCase{"FewerItemsStopAtTheField", "<&|&>", {"a"}, "<a|"},
        FormatCase{"ManyFields", "<&|&|&|&|&|&|&|&|&|&>", {"a", "b", "c", "d", "e"}, "<a|b|c|d|e|"},
        FormatCase{"WideField",
                   "<\\" + std::string(40, ' ') + "\\>",
                   {"ab"},
                   "<ab" + std::string(40, ' ') + ">"}),
    [](const auto& info) { return info.param.name; });

// A template lays in the items given once, and each line fills in the others;
// the line is the one the whole format gives.
struct TemplateCase {
  const char* name;
  std::string format;
  // One entry for each field of the format; nullopt leaves that field open for Write.
  std::vector<std::optional<std::string>> laid;  // once, in the template
  std::vector<std::string> filled;               // in each line
  std::vector<std::string> lines;                // without the CR LF
};

void PrintTo(const TemplateCase& c, std::ostream* os) { *os << c.name; }

class TextTemplate : public testing::TestWithParam<TemplateCase> {};

TEST_P(TextTemplate, GivesTheLinesOfTheWholeFormat) {
  const TemplateCase& c = GetParam();
  // Keeps a field left open apart from one laid in with empty text. The view points into the
  // case's own string, so it stays valid through the test.
  auto laid = [&](size_t i) -> std::optional<std::string_view> {
    if (!c.laid[i]) return std::nullopt;
    return std::string_view(*c.laid[i]);
  };
  // The constructor takes a braced list too, so two lengths are written out; stopping here also
  // keeps laid(i) from reading past the end of the vector.
  ASSERT_TRUE(c.laid.size() == 2 || c.laid.size() == 5);
  const LineTemplate line =
      c.laid.size() == 2 ? LineTemplate(c.format, {laid(0), laid(1)})
                         : LineTemplate(c.format, {laid(0), laid(1), laid(2), laid(3), laid(4)});
  std::string expected;
  for (const std::string& text : c.lines) expected += text + "\r\n";
  std::string bytes = FileBytes([&](PrintTarget& t) {
    // Items go in pairs, and i + 1 < size() holds up for an empty list, where size() - 1 would
    // wrap round. One template writes all the lines, so anything left over from one would show in
    // the next.
    for (size_t i = 0; i + 1 < c.filled.size(); i += 2)
      line.Write(t, {c.filled[i], c.filled[i + 1]});
  });
  EXPECT_EQ(bytes, expected);
}

// The six strings of PlainTransfers make three lines: a name padded from 9 to 13 bytes, one cut
// from 14 to 13, and an empty pair that leaves the field's 13 blanks and the format's own 3.
// ColourTransfers lays in three of five fields and leaves the name and the word after it open.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextTemplate,
    testing::Values(TemplateCase{"PlainTransfers",
                                 "* " + kField13 + "  & ",
                                 {std::nullopt, std::nullopt},
                                 {"QUARL.ZIP", "Downloaded", "ABCDEFGHIJ.ZIP", "Uploaded", "", ""},
                                 {"* QUARL.ZIP      Downloaded ", "* ABCDEFGHIJ.ZI  Uploaded ",
                                  "* " + std::string(13, ' ') + "   "}},
                    TemplateCase{
                        "ColourTransfers",
                        "&* &" + kField13 + "  & & ",
                        {"\x1b[1;37m", "\x1b[1;33m", std::nullopt, "\x1b[1;31m", std::nullopt},
                        {"NOTES.TXT", "Uploaded", "ABCDEFGHI.ZIP", "Downloaded"},
                        {"\x1b[1;37m* \x1b[1;33mNOTES.TXT      \x1b[1;31m Uploaded ",
                         "\x1b[1;37m* \x1b[1;33mABCDEFGHI.ZIP  \x1b[1;31m Downloaded "}},
                    // A field filled in as "&" takes all of a long item.
                    TemplateCase{"LongItemWhole",
                                 "<&|&>",
                                 {std::nullopt, std::nullopt},
                                 {std::string(300, 'q'), "b"},
                                 {"<" + std::string(300, 'q') + "|b>"}}),
    [](const auto& info) { return info.param.name; });

TEST(TextTemplate, LaidFieldsKeepTheirWidth) {
  // The first field is 5 columns wide, 3 blanks and 2 backslashes, so "abcdefg" is cut to "abcde"
  // when laid in.
  const LineTemplate line("<\\   \\|&|&>", {"abcdefg", std::nullopt, "z"});
  EXPECT_EQ(FileBytes([&](PrintTarget& t) { line.Write(t, {"x"}); }), "<abcde|x|z>\r\n");
  EXPECT_EQ(FileBytes([&](PrintTarget& t) { line.Write(t, {""}); }), "<abcde||z>\r\n");
}

TEST(TextTemplate, CountsThatDoNotFitAreError5) {
  // No field for one entry, then two fields for one entry: the list must match the fields in
  // number, so an open field has to be named with nullopt and cannot be left off.
  EXPECT_EQ(ErrorOf([] { LineTemplate("abc", {std::nullopt}); }), 5);
  EXPECT_EQ(ErrorOf([] { LineTemplate("&&", {std::nullopt}); }), 5);
  const LineTemplate line("&-&", {"a", std::nullopt});
  StringSink sink;
  FileTarget target(sink);
  // One field is open and two items are given. The count is checked before any byte goes out, so
  // the sink stays empty and the template can still write its line below.
  EXPECT_EQ(ErrorOf([&] { line.Write(target, {"b", "c"}); }), 5);
  EXPECT_EQ(sink.data, "");
  line.Write(target, {"b"});
  EXPECT_EQ(sink.data, "a-b\r\n");
}

TEST(TextTemplate, ContinuesTheLineWhereItStands) {
  StringSink sink;
  FileTarget target(sink);
  WriteText(target, "ab");
  const LineTemplate line("&-", {std::nullopt});
  line.Write(target, {"cd"});
  EXPECT_EQ(sink.data, "abcd-\r\n");
  EXPECT_EQ(target.column(), 0);
}

TEST(TextFormatted, ContinuesTheLineWhereItStands) {
  StringSink sink;
  FileTarget target(sink);
  WriteText(target, "ab");
  WriteFormatted(target, "&-", {"cd"});
  EXPECT_EQ(sink.data, "abcd-\r\n");
  EXPECT_EQ(target.column(), 0);
}

TEST(TextFormatted, FormatWithoutFieldIsError5) {
  // None of these holds an ampersand or a closed pair of backslashes with nothing but blanks
  // between. The fourth has an x inside and the last has no partner, so both are literals, and the
  // item would have no place to go.
  for (std::string format : {"", "abc", "* -- *", "\\ x\\", "\\"}) {
    StringSink sink;
    FileTarget target(sink);
    EXPECT_EQ(ErrorOf([&] { WriteFormatted(target, format, {"item"}); }), 5) << format;
    EXPECT_EQ(sink.data, "") << format;
  }
}

// ---- the width rule on a console of 80 columns ----

// Stands in for the console: every byte takes a column, the line end is shown
// as "|" so that a test sees where lines were broken.
class FakeConsole : public PrintTarget {
 public:
  // Nothing here breaks a line at the width, so a "|" in out comes from the code under test
  // calling EndLine.
  void Put(std::string_view bytes) override {
    out.append(bytes);
    column_ += static_cast<int>(bytes.size());
  }
  void EndLine() override {
    out += '|';
    column_ = 0;
  }
  int column() const override { return column_; }
  int width() const override { return 80; }
  std::string out;

 private:
  int column_ = 0;
};

struct WidthCase {
  const char* name;
  int start;   // columns used before the item
  int length;  // of the item
  // True when a line end must come before the item: the line has been started and start + length
  // is over 80.
  bool breaks;
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

class TextConsoleWidth : public testing::TestWithParam<WidthCase> {};

TEST_P(TextConsoleWidth, ItemThatDoesNotFitStartsTheNextLine) {
  const WidthCase& c = GetParam();
  FakeConsole console;
  // Put goes round the width rule, which WriteText applies, so any start can be set up, a full
  // line included.
  console.Put(std::string(c.start, '.'));
  const std::string item(c.length, 'i');
  WriteText(console, item);
  EXPECT_EQ(console.out, std::string(c.start, '.') + (c.breaks ? "|" : "") + item);
}

// 70 + 10 is 80 and fits, 70 + 11 is 81 and moves. LongerThanLineMidLine moves once and is then
// written whole, since the rule moves items and does not split them.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextConsoleWidth,
    testing::Values(WidthCase{"FitsEasily", 10, 5, false},
                    WidthCase{"ExactlyTheRest", 70, 10, false},
                    WidthCase{"OneTooMany", 70, 11, true}, WidthCase{"FullLine", 80, 1, true},
                    WidthCase{"WholeLineFromStart", 0, 80, false},
                    // At column 0 an item longer than the line is written there in full.
                    WidthCase{"LongerThanLineAtStart", 0, 100, false},
                    WidthCase{"LongerThan255AtStart", 0, 300, false},
                    WidthCase{"LongerThanLineMidLine", 1, 100, true}),
    [](const auto& info) { return info.param.name; });

TEST(TextConsoleWidthRule, NumbersFollowTheRuleToo) {
  FakeConsole console;
  console.Put(std::string(76, '.'));
  WriteNumber(console, 200);  // " 200 " is 5 bytes; 4 are left
  EXPECT_EQ(console.out, std::string(76, '.') + "| 200 ");

  FakeConsole exact;
  exact.Put(std::string(75, '.'));
  // 75 + 5 is exactly 80, so the number stays; the blanks around the digits count as part of the
  // item.
  WriteNumber(exact, 200);
  EXPECT_EQ(exact.out, std::string(75, '.') + " 200 ");
}

TEST(TextConsoleWidthRule, EmptyTextChangesNothing) {
  FakeConsole console;
  console.Put(std::string(81, '.'));  // even beyond the width: no line end
  WriteText(console, "");
  EXPECT_EQ(console.out, std::string(81, '.'));
}

TEST(TextConsoleWidthRule, TabToUsesTheConsoleWidth) {
  FakeConsole console;
  TabTo(console, 100);  // 100 mod 80 = 20
  EXPECT_EQ(console.out, std::string(19, ' '));
  TabTo(console, 10);  // passed: line end, then 9 blanks
  EXPECT_EQ(console.out, std::string(19, ' ') + "|" + std::string(9, ' '));
}

TEST(TextConsoleWidthRule, FormattedLineIsNotMoved) {
  FakeConsole console;
  console.Put(std::string(75, '.'));
  // 75 + 11 bytes pass column 80, yet no line end comes first: WriteFormatted does not apply the
  // rule that WriteText and WriteNumber keep.
  WriteFormatted(console, "&!", {"0123456789"});
  EXPECT_EQ(console.out, std::string(75, '.') + "0123456789!|");
}

// The year is cut to its last two digits and each part padded to two, so 2001 gives 01 and 2100
// gives 00.
TEST(ReportDateTest, IsMonthDayAndTwoDigitYear) {
  EXPECT_EQ(ReportDate(1994, 3, 5), "03-05-94");
  EXPECT_EQ(ReportDate(2001, 1, 1), "01-01-01");
  EXPECT_EQ(ReportDate(2026, 12, 23), "12-23-26");
  EXPECT_EQ(ReportDate(2100, 10, 31), "10-31-00");
}

}  // namespace
}  // namespace quarl
